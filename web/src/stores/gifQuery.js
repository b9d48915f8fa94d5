// The library as the views show it: selection by the search text, the hidden, sticker and media
// filters, then a stable sort of a copy (the item list itself keeps library order).

import { memoOf } from './itemMemo.js';
import { workerOnDemand } from '../services/workers.js';
import { hasMarkerTag, isReservedTag } from './wire.js';

const HIDDEN = 'hidden';

const isHidden = (item) => item.tags.includes(HIDDEN);
const lower = (text) => (text == null ? '' : String(text).toLowerCase());

// Which items the search text selects, and whether the sticker filter applies afterwards.
function selection(query) {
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
    const keep = (item) => derived(item).tags.some((tag) => tag.includes(t));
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
      const text = derived(item);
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

// A needle a scan of the joined texts finds exactly where a look at each text would.
const scannable = (needle) => !needle.includes(SEPARATOR) && !needle.includes(BOUNDARY);

// Per item, the lower-cased title, file name and tags, kept while those fields stay the same:
// typing a query re-runs the search over the whole library on every key.
function derived(item) {
  const memo = memoOf(item);
  const known = memo.search;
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
  // The texts in one, for a text search: a search text without the separator matches it exactly
  // where it matches one of the texts (a match never spans a separator).
  fresh.all = [fresh.title, fresh.fileName, ...fresh.tags].join(SEPARATOR);
  fresh.tagText = fresh.tags.join(SEPARATOR);
  memo.search = fresh;
  return fresh;
}

const SEPARATOR = '\u0000';

const WARM_CHUNK = 2000; // items a task
let warming = 0;

/**
 * Makes the items' search texts ahead of the first search, a few thousand items a task so that
 * no frame waits for it: the first keystroke would otherwise make them for the whole library
 * (about 0.2 s at 100,000 items). With the list's `version`, the scan's joined texts for that
 * list too, in a task of their own. A later call stops an earlier one. Answers a promise settled
 * when done or stopped.
 */
export function prepareSearchTexts(gifs, { chunk = WARM_CHUNK, version } = {}) {
  warming += 1;
  const run = warming;
  // The facts of this version are kept for a list that this one differs from in a few items at
  // most (a reload that brought back the items the page holds): the next search patches them.
  if (
    version !== undefined &&
    scanned?.version === version &&
    replacedPositions(scanned.list, gifs)
  )
    return Promise.resolve(true);
  // With a version, the scan's facts are made in the same slices, and each joined text in a
  // task of its own (each a few tens of ms at 100,000 items).
  const facts = version === undefined ? null : emptyFacts(gifs.length);
  const tasks = facts ? [() => joinedOf(facts, 'all'), () => joinedOf(facts, 'tags')] : [];
  return new Promise((resolve) => {
    let i = 0;
    const step = () => {
      if (run !== warming) return resolve(false);
      if (i < gifs.length) {
        const end = Math.min(gifs.length, i + chunk);
        if (facts) for (; i < end; i += 1) fill(facts, gifs[i], i);
        else for (; i < end; i += 1) derived(gifs[i]);
      } else if (tasks.length) {
        // A search since may have made the facts of this version, or of a later one, already:
        // those stay, and these are not joined.
        if (scanned !== facts && scanned?.version >= version) return resolve(true);
        scanned = Object.assign(facts, { list: gifs, version });
        tasks.shift()();
      } else {
        return resolve(true);
      }
      setTimeout(step, 0);
      return undefined;
    };
    step();
  });
}

// What a scan reads of every item, by list position, for the list at a version: the joined
// search texts and tag texts, each as one string with the items' starts (a text search is one
// indexOf over it instead of a call per item), and per item its flags and file type (the
// hidden, sticker and media filters read those instead of the item). An edit that replaces a few
// items changes those positions only.
const HIDDEN_FLAG = 1;
const STICKER_FLAG = 2;
const TAGGED_FLAG = 4;
// Between two items' texts in a joined string: a search text without it and without the
// separator matches there exactly where it matches one of the item's texts.
const BOUNDARY = '\u0001';

let scanned = null; // { list, version, all, tags, flags, types, joined: { all, tags } }

const flagsOf = (item) =>
  (isHidden(item) ? HIDDEN_FLAG : 0) |
  (item.isSticker ? STICKER_FLAG : 0) |
  (item.tags.length > 0 ? TAGGED_FLAG : 0);

const emptyFacts = (n) => ({
  all: new Array(n),
  tags: new Array(n),
  flags: new Uint8Array(n),
  types: new Array(n),
  joined: { all: null, tags: null },
});

function fill(facts, item, p) {
  const text = derived(item);
  facts.all[p] = text.all;
  facts.tags[p] = text.tagText;
  facts.flags[p] = flagsOf(item);
  facts.types[p] = item.fileType ?? 'gif';
}

function scanFacts(gifs, version) {
  const known = scanned;
  const sameVersion = version !== undefined && known?.version === version;
  if (sameVersion && known.list === gifs) return known;
  const changed = sameVersion ? replacedPositions(known.list, gifs) : null;
  let facts;
  if (changed) {
    facts = {
      all: known.all.slice(),
      tags: known.tags.slice(),
      flags: known.flags.slice(),
      types: known.types.slice(),
    };
    for (const p of changed) fill(facts, gifs[p], p);
    // Joined strings stay while no replaced item changed its texts.
    const sameTexts = changed.every((p) => facts.all[p] === known.all[p]);
    const sameTags = changed.every((p) => facts.tags[p] === known.tags[p]);
    facts.joined = {
      all: sameTexts ? known.joined.all : null,
      tags: sameTags ? known.joined.tags : null,
    };
  } else {
    facts = emptyFacts(gifs.length);
    for (let p = 0; p < gifs.length; p += 1) fill(facts, gifs[p], p);
  }
  Object.assign(facts, { list: gifs, version });
  scanned = facts;
  return facts;
}

// The texts in one string, and where each starts (starts[n] is past the end).
function joinTexts(texts) {
  const starts = new Int32Array(texts.length + 1);
  let at = 0;
  for (let p = 0; p < texts.length; p += 1) {
    starts[p] = at;
    at += texts[p].length + 1;
  }
  starts[texts.length] = at;
  return { text: texts.join(BOUNDARY), starts };
}

function joinedOf(facts, which) {
  facts.joined[which] ??= joinTexts(facts[which]);
  return facts.joined[which];
}

// Marks the positions whose text contains the needle (which holds no boundary or separator).
function markMatches({ text, starts }, needle, hits) {
  let p = 0;
  for (let at = text.indexOf(needle); at >= 0; at = text.indexOf(needle, starts[p + 1])) {
    while (starts[p + 1] <= at) p += 1;
    hits[p] = 1;
  }
}

const collator = new Intl.Collator();

// The earliest time a date can hold, for texts that are no time: they sort last, and the
// comparator can subtract.
export const EARLIEST_MS = -8.64e15;

/**
 * The item's dateAdded in ms (EARLIEST_MS when it is no time), kept in its memo apart from the
 * search texts: the date order needs it for every item at start, before any search needs those.
 */
export function itemTime(item) {
  const memo = memoOf(item);
  const known = memo.time;
  if (known && known.dateAdded === item.dateAdded) return known.time;
  const time = timeOf(item.dateAdded);
  memo.time = { dateAdded: item.dateAdded, time };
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

// The whole library's order under each sort option, as positions in the item list. An edit
// rarely changes a sort key: while every position holds the same key as when the order was made,
// the order stands (the sort is stable, ties in library order), and a search only filters it.
const orders = new Map(); // sortOption -> { keys, positions, list, version, ranks }

const samePositions = (a, b) => {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i += 1) if (a[i] !== b[i]) return false;
  return true;
};

function libraryOrder(gifs, sortOption, version) {
  const order = orders.get(sortOption);
  // The same list at the same version holds the same items with the same fields.
  if (version !== undefined && order && order.list === gifs && order.version === version) {
    return order;
  }
  const key = keyOf(sortOption);
  const keys = new Array(gifs.length);
  for (let i = 0; i < gifs.length; i += 1) keys[i] = key(gifs[i]);
  if (order && samePositions(keys, order.keys)) {
    Object.assign(order, { list: gifs, version });
    return order;
  }
  // An order made ahead of need (the name order is sorted off the page's thread) for these keys.
  const ready = prepared.get(sortOption);
  let positions;
  if (ready && samePositions(keys, ready.keys)) positions = ready.positions;
  else {
    const compare = compareKeys(sortOption);
    positions = Array.from({ length: keys.length }, (_, i) => i);
    positions.sort((a, b) => compare(keys[a], keys[b]) || a - b);
  }
  prepared.delete(sortOption);
  const made = { keys, positions, list: gifs, version, ranks: null };
  orders.set(sortOption, made);
  return made;
}

// The rank of each list position in an order, made when first asked for.
function ranksOf(order) {
  if (!order.ranks) {
    const ranks = new Int32Array(order.positions.length);
    order.positions.forEach((position, rank) => {
      ranks[position] = rank;
    });
    order.ranks = ranks;
  }
  return order.ranks;
}

// ---- the name order, sorted ahead of need ----
// Sorting 100,000 file names with the collator takes the page's thread about half a second; a
// worker sorts them once the library is loaded, so that choosing the name order finds it made.
// The worker compares with the page's own collator locale, and its order is taken only for the
// very keys it was given.
const prepared = new Map(); // sortOption -> { keys, positions }
const orderWorker = workerOnDemand(
  () => new Worker(new URL('./nameOrder.worker.js', import.meta.url), { type: 'module' }),
);

/**
 * Sorts the list's file names off the page's thread (where workers exist and the list is large),
 * so that the name order is ready when it is chosen. Answers a promise settled when that is done.
 */
export function prepareNameOrder(gifs, { minimum = 5000 } = {}) {
  const existing = orders.get('NameAscending');
  if (gifs.length < minimum || !orderWorker.available()) return Promise.resolve(false);
  const keys = new Array(gifs.length);
  for (let i = 0; i < gifs.length; i += 1) keys[i] = SORT_KEYS.NameAscending(gifs[i]);
  if (existing && samePositions(keys, existing.keys)) return Promise.resolve(true);
  const locale = collator.resolvedOptions().locale;
  return orderWorker.ask({ keys, locale }).then((answer) => {
    if (answer?.positions) prepared.set('NameAscending', { keys, positions: answer.positions });
    return Boolean(answer?.positions);
  });
}

// ---- filtering ----

function matcher(q, hideStickers, mediaTypeFilter) {
  const onlyHidden = q.toLowerCase() === 'tag:hidden';
  const { keep, stickerFilter, scan } = selection(q);
  const dropStickers = stickerFilter && hideStickers;
  const media = mediaTypeFilter === 'all' ? null : mediaTypeFilter;
  const rest = (item) =>
    isHidden(item) === onlyHidden &&
    !(dropStickers && item.isSticker) &&
    !(media && (item.fileType ?? 'gif') !== media);
  const passes = (item) => !(keep && !keep(item)) && rest(item);
  // The same selection in terms of the scan's facts: flags under `mask` equal to `want`, the
  // file type, and a match of the needle in the joined texts.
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

// The last answer, for a list that differs from the last one in a few replaced items only.
let last = null; // { list, version, options, sortOption, order, result }
const PATCH_LIMIT = 64; // replaced items; more and the whole list is filtered again

/** Positions at which two lists of one length hold other items; null past `limit` of them. */
export function replacedPositions(before, after, limit = PATCH_LIMIT) {
  if (!before || before.length !== after.length) return null;
  const changed = [];
  for (let i = 0; i < after.length; i += 1) {
    if (before[i] !== after[i]) {
      if (changed.length === limit) return null;
      changed.push(i);
    }
  }
  return changed;
}

// The last answer with the replaced items put in, taken out or swapped: the same list as filtering
// again gives, found without a pass over the library. Null when that cannot be told for sure.
function patchLast(gifs, options, sortOption, version, passes) {
  if (!last || version === undefined || last.version !== version || last.list === gifs) return null;
  if (last.options !== options || last.sortOption !== sortOption) return null;
  const order = orders.get(sortOption);
  if (order !== last.order || order.list !== last.list) return null;
  const changed = replacedPositions(last.list, gifs);
  if (!changed) return null;
  const key = keyOf(sortOption);
  for (const p of changed) if (key(gifs[p]) !== order.keys[p]) return null;
  const before = last.list;
  const pending = new Set(changed);
  let result = last.result;
  for (const p of changed) {
    pending.delete(p);
    const at = result.indexOf(before[p]);
    // An item held twice, or an old item that is still in the list elsewhere: filter again.
    if (at >= 0 && gifs.includes(before[p])) return null;
    const keepIt = passes(gifs[p]);
    if (at < 0 && !keepIt) continue;
    if (result === last.result) result = result.slice();
    if (at >= 0 && keepIt) result[at] = gifs[p];
    else if (at >= 0) result.splice(at, 1);
    else {
      // After the nearest item ahead of it in the order that the answer holds.
      const ranks = ranksOf(order);
      let index = 0;
      for (let rank = ranks[p] - 1; rank >= 0; rank -= 1) {
        const position = order.positions[rank];
        // A replaced item not yet seen to is still in the answer in its old form.
        const ahead = pending.has(position) ? before[position] : gifs[position];
        if (!pending.has(position) && !changed.includes(position) && !passes(ahead)) continue;
        const found = result.indexOf(ahead);
        if (found < 0) continue;
        index = found + 1;
        break;
      }
      result.splice(index, 0, gifs[p]);
    }
  }
  Object.assign(order, { list: gifs, version });
  last = { ...last, list: gifs, result };
  return result;
}

/**
 * @param gifs            the library items, in library order
 * @param options         { query, mediaTypeFilter, sortOption, hideStickers, version }; `version`
 *                        (optional) names the state of the list: a caller that changes the list
 *                        or one of its items in place gives a new one, and the kept order is then
 *                        taken without looking at the items again. With the same version and a
 *                        new list that replaces a few items of the last one, only those items are
 *                        looked at.
 */
export function filterGifs(gifs, { query, mediaTypeFilter, sortOption, hideStickers, version }) {
  const q = (query ?? '').trim();
  const passes = matcher(q, hideStickers, mediaTypeFilter);
  const options = `${q}\u0000${mediaTypeFilter}\u0000${hideStickers === true}`;
  // The same question of the same list (a space typed after a word): the same answer, which the
  // views see as no change.
  const unchanged =
    last?.list === gifs &&
    version !== undefined &&
    last.version === version &&
    last.options === options &&
    last.sortOption === sortOption;
  if (unchanged) return last.result;
  const patched = patchLast(gifs, options, sortOption, version, passes);
  if (patched) return patched;

  // Filtering the library's order keeps it: a stable sort of the matches gives the same list.
  const order = libraryOrder(gifs, sortOption, version);
  const result = [];
  if (passes.scan) {
    const { texts, needle, mask, want, media } = passes.scan;
    const facts = scanFacts(gifs, version);
    const { flags, types } = facts;
    let hits = null;
    if (needle !== undefined) {
      hits = new Uint8Array(gifs.length);
      markMatches(joinedOf(facts, texts), needle, hits);
    }
    for (const p of order.positions) {
      if ((flags[p] & mask) === want && (!hits || hits[p]) && (!media || types[p] === media)) {
        result.push(gifs[p]);
      }
    }
  } else {
    for (const position of order.positions) {
      const item = gifs[position];
      if (passes(item)) result.push(item);
    }
  }
  last = { list: gifs, version, options, sortOption, order, result };
  return result;
}
