// What the views count of the library: the sidebar's counts (visible items, stickers, untagged,
// downloaded, hidden, each tag with its latest date, the items in each folder) and the list of
// every tag. Pure functions, and the steps that patch an earlier answer for a list that replaces a
// few items; the library index (libraryIndex.js) keeps the answers between calls.

import { hasMarkerTag, isReservedTag } from './wire.js';
import { EARLIEST_MS, timeOf } from './gifQuery.js';

const EMPTY = [];

// Reserved and marker tests trim and lower-case their tag; a library repeats few tag texts, so
// each count asks once per text.
function memo(test) {
  const known = new Map();
  return (tag) => {
    let answer = known.get(tag);
    if (answer === undefined) {
      answer = test(tag);
      known.set(tag, answer);
    }
    return answer;
  };
}

const tagTests = () => ({
  reserved: memo(isReservedTag),
  marker: memo((tag) => hasMarkerTag([tag])),
});

// The item's time of dateAdded in ms, kept or not (the index hands in its kept one).
const plainTime = (item) => timeOf(item.dateAdded);

// The date of dateAdded in ms, 0 when it holds none.
const dateMsOf = (itemTime) => (item) => {
  const ms = itemTime(item);
  return ms === EARLIEST_MS ? 0 : ms;
};

/**
 * The folders of `folderPaths` that hold a file: those whose path is the file's folder or above
 * it, and those equal to the file's own path (files of one folder share the answer).
 */
export function folderLookup(folderPaths) {
  const exactFolder = new Map();
  folderPaths.forEach((path, i) => {
    if (!exactFolder.has(path)) exactFolder.set(path, []);
    exactFolder.get(path).push(i);
  });
  const foldersOfDir = new Map();
  const holding = (dir) => {
    let hits = foldersOfDir.get(dir);
    if (!hits) {
      const withSlash = `${dir}/`;
      hits = [];
      folderPaths.forEach((path, i) => {
        if (withSlash.startsWith(`${path}/`)) hits.push(i);
      });
      foldersOfDir.set(dir, hits);
    }
    return hits;
  };
  return (path, visit) => {
    if (!folderPaths.length || typeof path !== 'string') return;
    const cut = path.lastIndexOf('/');
    for (const i of holding(cut >= 0 ? path.slice(0, cut) : '')) visit(i);
    const exact = exactFolder.get(path);
    if (exact) for (const i of exact) visit(i);
  };
}

/**
 * What the sidebar counts, in one pass over the items: the visible (not hidden) items, the visible
 * stickers, untagged and downloaded items, the hidden ones, each non-reserved tag of the visible
 * items with its count and latest date (in first-seen order), and the visible items inside each of
 * `folderPaths` (a file path equal to the folder's or under it). `itemTime` gives an item's time.
 */
export function libraryCounts(items, folderPaths = EMPTY, itemTime = plainTime) {
  const counter = countsCounter(folderPaths, itemTime);
  counter.add(items, 0, items.length);
  return counter.counts;
}

/**
 * libraryCounts' pass in pieces: add(items, from, to) counts the items at those positions into
 * `counts`, which holds libraryCounts' answer once every item was added in list order.
 */
export function countsCounter(folderPaths = EMPTY, itemTime = plainTime) {
  const { reserved, marker } = tagTests();
  const dateMs = dateMsOf(itemTime);
  const counts = {
    visible: 0,
    stickers: 0,
    untagged: 0,
    downloaded: 0,
    hidden: 0,
    tags: new Map(),
    folderCounts: folderPaths.map(() => 0),
  };
  const { tags, folderCounts } = counts;
  const inFolders = folderLookup(folderPaths);
  const countFolder = (i) => {
    folderCounts[i] += 1;
  };

  function add(items, from, to) {
    for (let p = from; p < to; p += 1) {
      const item = items[p];
      const itemTags = item.tags ?? EMPTY;
      if (itemTags.includes('hidden')) {
        counts.hidden += 1;
        continue;
      }
      counts.visible += 1;
      if (item.isSticker === true) counts.stickers += 1;
      let own = 0;
      let hasMarker = false;
      let date = null;
      for (const tag of itemTags) {
        if (marker(tag)) hasMarker = true;
        if (reserved(tag)) continue;
        own += 1;
        if (date === null) date = dateMs(item);
        const entry = tags.get(tag);
        if (entry) {
          entry.count += 1;
          if (date > entry.latest) entry.latest = date;
        } else {
          tags.set(tag, { name: tag, count: 1, latest: Math.max(0, date) });
        }
      }
      if (own === 0) counts.untagged += 1;
      if (hasMarker) counts.downloaded += 1;
      inFolders(item.filePath, countFolder);
    }
  }
  return { counts, add };
}

/** What the sidebar shows while the counts of a large library are still being made: none. */
export const PENDING_COUNTS = Object.freeze({
  pending: true,
  tags: new Map(),
  folderCounts: Object.freeze([]),
});

// The counts with one item taken out (sign -1) or put in (+1), changed in place; false when the
// answer cannot be told without counting again: a tag's latest date that may fall. `kept(tag,
// date)` tells that the item's replacement holds the tag at the same date, so that taking the item
// out leaves the latest date.
function tally(counts, item, sign, { inFolders, reserved, marker, dateMs }, kept = () => false) {
  const itemTags = item.tags ?? EMPTY;
  if (itemTags.includes('hidden')) {
    counts.hidden += sign;
    return true;
  }
  counts.visible += sign;
  if (item.isSticker === true) counts.stickers += sign;
  let own = 0;
  let hasMarker = false;
  const seen = new Set();
  for (const tag of itemTags) {
    if (marker(tag)) hasMarker = true;
    if (reserved(tag)) continue;
    own += 1;
    const date = dateMs(item);
    const entry = counts.tags.get(tag) ?? (sign > 0 ? { name: tag, count: 0, latest: 0 } : null);
    if (!entry) return false;
    const next = { ...entry, count: entry.count + sign };
    if (sign > 0) next.latest = Math.max(next.latest, date);
    else if (next.count > 0 && date >= entry.latest && !seen.has(tag) && !kept(tag, date)) {
      return false;
    }
    seen.add(tag);
    if (next.count === 0) counts.tags.delete(tag);
    else counts.tags.set(tag, next);
  }
  if (own === 0) counts.untagged += sign;
  if (hasMarker) counts.downloaded += sign;
  inFolders(item.filePath, (i) => {
    counts.folderCounts[i] += sign;
  });
  return true;
}

/**
 * The counts of `items` from those of `before` (the counts of `old`, a list of the same length)
 * by taking the replaced items at `changed` out and their replacements in; null when that cannot
 * be told (count afresh). `lookup` is folderLookup of the same folder paths.
 */
export function patchedCounts(before, old, items, changed, lookup, itemTime = plainTime) {
  const counts = {
    ...before,
    tags: new Map(before.tags),
    folderCounts: before.folderCounts.slice(),
  };
  const dateMs = dateMsOf(itemTime);
  const steps = { inFolders: lookup, ...tagTests(), dateMs };
  const ok = changed.every((p) => {
    const next = items[p];
    const kept = (tag, date) =>
      !(next.tags ?? EMPTY).includes('hidden') &&
      (next.tags ?? EMPTY).includes(tag) &&
      dateMs(next) === date;
    return tally(counts, old[p], -1, steps, kept) && tally(counts, next, 1, steps);
  });
  return ok ? counts : null;
}

const byCodeUnits = (a, b) => (a < b ? -1 : a > b ? 1 : 0);

/** How many times each tag text occurs in the items. */
export function tagOccurrences(items, counts = new Map(), from = 0, to = items.length) {
  for (let i = from; i < to; i += 1) {
    for (const tag of items[i].tags ?? []) counts.set(tag, (counts.get(tag) ?? 0) + 1);
  }
  return counts;
}

/** The non-reserved tags of tagOccurrences' counts, in code-unit order. */
export const tagListOf = (counts) =>
  [...counts.keys()].filter((tag) => !isReservedTag(tag)).sort(byCodeUnits);

/** Every non-reserved tag of the library, once each, in code-unit order. */
export function allTagsOf(items) {
  // Each distinct text is tested once: a library repeats few tags over many items.
  const seen = new Set();
  for (const item of items) for (const tag of item.tags ?? []) seen.add(tag);
  const tags = [...seen].filter((tag) => !isReservedTag(tag));
  return tags.sort(byCodeUnits);
}

/**
 * The tag occurrences of `items` from those of `old` (a list of the same length) with the items
 * at `changed` replaced, and whether the set of tags stayed the same.
 */
export function patchedOccurrences(before, old, items, changed) {
  const counts = new Map(before);
  let same = true;
  for (const p of changed) {
    for (const tag of old[p].tags ?? []) {
      const left = counts.get(tag) - 1;
      if (left > 0) counts.set(tag, left);
      else {
        counts.delete(tag);
        same = false;
      }
    }
    for (const tag of items[p].tags ?? []) {
      const had = counts.get(tag) ?? 0;
      if (had === 0) same = false;
      counts.set(tag, had + 1);
    }
  }
  return { counts, same };
}
