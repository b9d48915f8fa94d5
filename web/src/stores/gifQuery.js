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

// Per item, the lower-cased title, file name and tags and the time of dateAdded, kept while those
// fields stay the same: typing a query re-runs the search over the whole library on every key.
const derivedOf = new WeakMap();

function derived(item) {
  const known = derivedOf.get(item);
  if (
    known &&
    known.source.title === item.title &&
    known.source.fileName === item.fileName &&
    known.source.tags === item.tags &&
    known.source.dateAdded === item.dateAdded
  ) {
    return known;
  }
  const fresh = {
    source: {
      title: item.title,
      fileName: item.fileName,
      tags: item.tags,
      dateAdded: item.dateAdded,
    },
    title: lower(item.title),
    fileName: lower(item.fileName),
    tags: item.tags.map(lower),
    time: timeOf(item.dateAdded),
  };
  derivedOf.set(item, fresh);
  return fresh;
}

const collator = new Intl.Collator();

// The earliest time a date can hold, for texts that are no time: they sort last, and the
// comparator can subtract.
const EARLIEST_MS = -8.64e15;

function timeOf(text) {
  const t = Date.parse(text);
  return Number.isNaN(t) ? EARLIEST_MS : t;
}

// Array.prototype.sort is stable, so ties keep library order.
function sorted(items, sortOption) {
  if (sortOption === 'NameAscending') {
    return items.sort((a, b) => collator.compare(a.fileName ?? '', b.fileName ?? ''));
  }
  if (sortOption === 'UsageCountDescending') {
    return items.sort((a, b) => (b.usageCount ?? 0) - (a.usageCount ?? 0));
  }
  // Each date parsed once: the comparator runs n log n times.
  const keyed = items.map((item) => ({ item, time: derived(item).time }));
  keyed.sort((a, b) => b.time - a.time);
  return keyed.map((k) => k.item);
}

/**
 * @param gifs            the library items, in library order
 * @param options         { query, mediaTypeFilter, sortOption, hideStickers }
 */
export function filterGifs(gifs, { query, mediaTypeFilter, sortOption, hideStickers }) {
  const q = (query ?? '').trim();
  const onlyHidden = q.toLowerCase() === 'tag:hidden';
  const { keep, stickerFilter } = selection(q);
  const dropStickers = stickerFilter && hideStickers;
  const media = mediaTypeFilter === 'all' ? null : mediaTypeFilter;

  const result = [];
  for (const item of gifs) {
    if (keep && !keep(item)) continue;
    if (isHidden(item) !== onlyHidden) continue;
    if (dropStickers && item.isSticker) continue;
    if (media && (item.fileType ?? 'gif') !== media) continue;
    result.push(item);
  }
  return sorted(result, sortOption);
}
