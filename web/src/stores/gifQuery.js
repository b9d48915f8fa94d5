// The library as the views show it: selection by the search text, the hidden, sticker and media
// filters, then a stable sort of a copy (the item list itself keeps library order).

import { hasMarkerTag, isReservedTag } from './wire.js';

const HIDDEN = 'hidden';

const isHidden = (item) => item.tags.includes(HIDDEN);
const lower = (text) => (text == null ? '' : String(text).toLowerCase());

// Which items the search text selects, and whether the sticker filter applies afterwards.
function selection(query) {
  const q = query.trim();
  const l = q.toLowerCase();
  if (l === '') return { keep: null, stickerFilter: true };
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
    const keep =
      t === ''
        ? (item) => item.tags.length > 0
        : (item) => derived(item).tags.some((tag) => tag.includes(t));
    return { keep, stickerFilter: true };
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
      const text = derived(item);
      return (
        text.title.includes(l) ||
        text.fileName.includes(l) ||
        text.tags.some((tag) => tag.includes(l))
      );
    },
    stickerFilter: true,
  };
}

// Per item, the lower-cased title, file name and tags, kept while those fields stay the same:
// typing a query re-runs the search over the whole library on every key.
const derivedOf = new WeakMap();

function derived(item) {
  const known = derivedOf.get(item);
  if (
    known &&
    known.source.title === item.title &&
    known.source.fileName === item.fileName &&
    known.source.tags === item.tags
  ) {
    return known;
  }
  const fresh = {
    source: { title: item.title, fileName: item.fileName, tags: item.tags },
    title: lower(item.title),
    fileName: lower(item.fileName),
    tags: item.tags.map(lower),
  };
  derivedOf.set(item, fresh);
  return fresh;
}

// Per item, the time of dateAdded, kept apart: the date order needs it for every item at start,
// before any search needs the texts.
const timeOfItem = new WeakMap();

const collator = new Intl.Collator();

// The earliest time a date can hold, for texts that are no time: they sort last, and the
// comparator can subtract.
export const EARLIEST_MS = -8.64e15;

/** The item's dateAdded in ms (EARLIEST_MS when it is no time), kept with the item. */
export function itemTime(item) {
  const known = timeOfItem.get(item);
  if (known && known.dateAdded === item.dateAdded) return known.time;
  const time = timeOf(item.dateAdded);
  timeOfItem.set(item, { dateAdded: item.dateAdded, time });
  return time;
}

function timeOf(text) {
  const t = Date.parse(text);
  return Number.isNaN(t) ? EARLIEST_MS : t;
}

// The sort key of an item under each order; keys compare with ===, so an unchanged key is seen
// without comparing.
const SORT_KEYS = {
  NameAscending: (item) => item.fileName ?? '',
  UsageCountDescending: (item) => item.usageCount ?? 0,
};
const dateKey = itemTime;
const keyOf = (sortOption) => SORT_KEYS[sortOption] ?? dateKey;

function compareKeys(sortOption) {
  if (sortOption === 'NameAscending') return (a, b) => collator.compare(a, b);
  // Usage and date: largest first.
  return (a, b) => b - a;
}

// The whole library's order under the last sort option, as positions in the item list. An edit
// rarely changes a sort key: while every position holds the same key as when the order was made,
// the order stands (the sort is stable, ties in library order), and a search only filters it.
let order = null; // { sortOption, keys, positions }

function libraryOrder(gifs, sortOption, version) {
  // The same list at the same version holds the same items with the same fields.
  if (
    version !== undefined &&
    order &&
    order.sortOption === sortOption &&
    order.list === gifs &&
    order.version === version
  ) {
    return order.positions;
  }
  const key = keyOf(sortOption);
  const keys = new Array(gifs.length);
  for (let i = 0; i < gifs.length; i += 1) keys[i] = key(gifs[i]);
  if (order && order.sortOption === sortOption && order.keys.length === keys.length) {
    let same = true;
    for (let i = 0; i < keys.length && same; i += 1) same = keys[i] === order.keys[i];
    if (same) {
      Object.assign(order, { list: gifs, version });
      return order.positions;
    }
  }
  const compare = compareKeys(sortOption);
  const positions = Array.from({ length: keys.length }, (_, i) => i);
  positions.sort((a, b) => compare(keys[a], keys[b]) || a - b);
  order = { sortOption, keys, positions, list: gifs, version };
  return positions;
}

/**
 * @param gifs            the library items, in library order
 * @param options         { query, mediaTypeFilter, sortOption, hideStickers, version }; `version`
 *                        (optional) names the state of the list: a caller that changes the list
 *                        or one of its items in place gives a new one, and the kept order is then
 *                        taken without looking at the items again
 */
export function filterGifs(gifs, { query, mediaTypeFilter, sortOption, hideStickers, version }) {
  const q = (query ?? '').trim();
  const onlyHidden = q.toLowerCase() === 'tag:hidden';
  const { keep, stickerFilter } = selection(q);
  const dropStickers = stickerFilter && hideStickers;
  const media = mediaTypeFilter === 'all' ? null : mediaTypeFilter;

  // Filtering the library's order keeps it: a stable sort of the matches gives the same list.
  const result = [];
  for (const position of libraryOrder(gifs, sortOption, version)) {
    const item = gifs[position];
    if (keep && !keep(item)) continue;
    if (isHidden(item) !== onlyHidden) continue;
    if (dropStickers && item.isSticker) continue;
    if (media && (item.fileType ?? 'gif') !== media) continue;
    result.push(item);
  }
  return result;
}
