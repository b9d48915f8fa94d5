// The rules of the library as the views show it: selection by the search text, the hidden, sticker
// and media filters, then a stable sort of a copy (the item list itself keeps library order). Pure
// functions only: what is kept between calls lives in the library index (libraryIndex.js), which
// hands these rules the texts and times it keeps per item.

import { hasMarkerTag, isReservedTag } from './wire.js';

const HIDDEN = 'hidden';

export const isHidden = (item) => item.tags.includes(HIDDEN);
const lower = (text) => (text == null ? '' : String(text).toLowerCase());

// Between an item's texts in its joined text, and between two items' texts in a joined string: a
// search text without either matches there exactly where it matches one of the texts (a match
// never spans a separator).
const SEPARATOR = '\u0000';
const BOUNDARY = '\u0001';

// A needle a scan of the joined texts finds exactly where a look at each text would.
const scannable = (needle) => !needle.includes(SEPARATOR) && !needle.includes(BOUNDARY);

/**
 * The item's lower-cased title, file name and tags, and the same joined: `all` (for a text
 * search) and `tagText` (for a tag search).
 */
export function searchTexts(item) {
  const texts = {
    title: lower(item.title),
    fileName: lower(item.fileName),
    tags: item.tags.map(lower),
  };
  texts.all = [texts.title, texts.fileName, ...texts.tags].join(SEPARATOR);
  texts.tagText = texts.tags.join(SEPARATOR);
  return texts;
}

// Which items the search text selects, and whether the sticker filter applies afterwards; `scan`
// says the same in terms of the scan's facts (see matcher). `textsOf(item)`: its searchTexts.
function selection(query, textsOf) {
  const q = query.trim();
  const l = q.toLowerCase();
  if (l === '') return { keep: null, stickerFilter: true, scan: {} };
  if (l === 'filter:untagged') {
    return { keep: (item) => !item.tags.some((tag) => !isReservedTag(tag)), stickerFilter: true };
  }
  if (l === 'filter:stickers') {
    return { keep: (item) => item.isSticker === true, stickerFilter: false };
  }
  if (l === 'filter:downloaded') {
    return { keep: (item) => hasMarkerTag(item.tags), stickerFilter: true };
  }
  if (l.startsWith('tag:')) {
    const t = q.slice(4).trim().toLowerCase();
    if (t === '') {
      return { keep: (item) => item.tags.length > 0, stickerFilter: true, scan: { tagged: true } };
    }
    const keep = (item) => textsOf(item).tags.some((tag) => tag.includes(t));
    return { keep, stickerFilter: true, scan: scannable(t) && { texts: 'tags', needle: t } };
  }
  if (l.startsWith('folder:')) {
    const p = q.slice(7).trim().replace(/\/+$/, '');
    const prefix = `${p}/`;
    return {
      keep: (item) => item.filePath === p || item.filePath.startsWith(prefix),
      stickerFilter: true,
    };
  }
  return {
    keep: (item) => {
      const text = textsOf(item);
      return (
        text.title.includes(l) ||
        text.fileName.includes(l) ||
        text.tags.some((tag) => tag.includes(l))
      );
    },
    stickerFilter: true,
    scan: scannable(l) && { texts: 'all', needle: l },
  };
}

// What a scan reads of an item instead of the item: its flags and its file type.
export const HIDDEN_FLAG = 1;
export const STICKER_FLAG = 2;
const TAGGED_FLAG = 4;

export const flagsOf = (item) =>
  (isHidden(item) ? HIDDEN_FLAG : 0) |
  (item.isSticker ? STICKER_FLAG : 0) |
  (item.tags.length > 0 ? TAGGED_FLAG : 0);

/**
 * Whether an item passes the query and filters (a function of the item), with `passes.scan` the
 * same selection in terms of the scan's facts where it has one: flags under `mask` equal to
 * `want`, the file type `media` (when not null), and a match of `needle` in the joined `texts`
 * ("all" or "tags").
 */
export function matcher(q, hideStickers, mediaTypeFilter, textsOf) {
  const onlyHidden = q.toLowerCase() === 'tag:hidden';
  const { keep, stickerFilter, scan } = selection(q, textsOf);
  const dropStickers = stickerFilter && hideStickers;
  const media = mediaTypeFilter === 'all' ? null : mediaTypeFilter;
  const rest = (item) =>
    isHidden(item) === onlyHidden &&
    !(dropStickers && item.isSticker) &&
    !(media && (item.fileType ?? 'gif') !== media);
  const passes = (item) => !(keep && !keep(item)) && rest(item);
  if (scan) {
    const tagged = scan.tagged ? TAGGED_FLAG : 0;
    passes.scan = {
      ...scan,
      mask: HIDDEN_FLAG | (dropStickers ? STICKER_FLAG : 0) | tagged,
      want: (onlyHidden ? HIDDEN_FLAG : 0) | tagged,
      media,
    };
  }
  return passes;
}

/** The texts in one string, and where each starts (starts[n] is past the end). */
export function joinTexts(texts) {
  const starts = new Int32Array(texts.length + 1);
  let at = 0;
  for (let p = 0; p < texts.length; p += 1) {
    starts[p] = at;
    at += texts[p].length + 1;
  }
  starts[texts.length] = at;
  return { text: texts.join(BOUNDARY), starts };
}

/** Marks the positions whose text contains the needle (which holds no boundary or separator). */
export function markMatches({ text, starts }, needle, hits) {
  let p = 0;
  for (let at = text.indexOf(needle); at >= 0; at = text.indexOf(needle, starts[p + 1])) {
    while (starts[p + 1] <= at) p += 1;
    hits[p] = 1;
  }
}

export const collator = new Intl.Collator();

// The earliest time a date can hold, for texts that are no time: they sort last, and the
// comparator can subtract.
export const EARLIEST_MS = -8.64e15;

// The number of `n` decimal digits at `at`, -1 where one is no digit.
function digitsAt(text, at, n) {
  let value = 0;
  for (let i = at; i < at + n; i += 1) {
    const d = text.charCodeAt(i) - 48;
    if (d < 0 || d > 9) return -1;
    value = value * 10 + d;
  }
  return value;
}

// The time of a date in the form the native side writes ("YYYY-MM-DDTHH:MM:SS", no fraction or 1
// to 9 digits of one, "Z"), NaN for any other text. A first load reads 100,000 of them before the
// first screen, and Date.parse costs several times this. Texts that engines may read differently
// (a day past the 28th, hour 24, a year before 100) are left to Date.parse.
function writtenTime(text) {
  const n = text.length;
  if (n < 20 || n > 30 || text.charCodeAt(n - 1) !== 90 /* Z */) return NaN;
  if (text[4] !== '-' || text[7] !== '-' || text[10] !== 'T') return NaN;
  if (text[13] !== ':' || text[16] !== ':') return NaN;
  const year = digitsAt(text, 0, 4);
  const month = digitsAt(text, 5, 2);
  const day = digitsAt(text, 8, 2);
  const hour = digitsAt(text, 11, 2);
  const minute = digitsAt(text, 14, 2);
  const second = digitsAt(text, 17, 2);
  if (year < 100 || month < 1 || month > 12 || day < 1 || day > 28) return NaN;
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return NaN;
  let ms = 0;
  if (n > 20) {
    const digits = n - 21;
    if (text[19] !== '.' || digits < 1 || digits > 9 || digitsAt(text, 20, digits) < 0) return NaN;
    // Milliseconds, further digits cut off as Date.parse does.
    ms = digitsAt(text, 20, Math.min(3, digits)) * 10 ** (3 - Math.min(3, digits));
  } else if (text[19] !== 'Z') return NaN;
  return Date.UTC(year, month - 1, day, hour, minute, second, ms);
}

/** The time of a dateAdded text in ms, EARLIEST_MS when it is no time. */
export function timeOf(text) {
  let t = typeof text === 'string' ? writtenTime(text) : NaN;
  if (Number.isNaN(t)) t = Date.parse(text);
  return Number.isNaN(t) ? EARLIEST_MS : t;
}

/** The item's file name as the name order compares it. */
export const nameKey = (item) => item.fileName ?? '';

/**
 * The sort key of an item under an order; keys compare with ===, so an unchanged key is seen
 * without comparing. `timeOfItem` gives the date order's key.
 */
export function keyOf(sortOption, timeOfItem) {
  if (sortOption === 'NameAscending') return nameKey;
  if (sortOption === 'UsageCountDescending') return (item) => item.usageCount ?? 0;
  return timeOfItem;
}

/** The comparison of two keys of an order: names by the collator, usage and date largest first. */
export function compareKeys(sortOption) {
  if (sortOption === 'NameAscending') return (a, b) => collator.compare(a, b);
  return (a, b) => b - a;
}

/** Whether two key lists hold the same keys at every position. */
export function samePositions(a, b) {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i += 1) if (a[i] !== b[i]) return false;
  return true;
}
