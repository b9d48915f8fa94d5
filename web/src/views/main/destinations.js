// The destinations of the main window: their titles, icons and analytics properties, and what
// choosing one changes in the store.
import { isReservedTag } from '../../stores/wire.js';
import { replacedPositions } from '../../stores/gifQuery.js';
import { parseDecoration } from '../emoji/emoji.js';

const FIXED = {
  all: ['sidebar.library.all', 'animated_images', 'all', 'library', ''],
  'recent-added': ['sidebar.library.recentAdded', 'recent', 'recent_added', 'library', ''],
  favorites: ['sidebar.library.favorites', 'favorites', 'favorites', 'library', 'tag:favorite'],
  stickers: ['sidebar.library.stickers', 'sticker', 'stickers', 'library', 'filter:stickers'],
  untagged: ['sidebar.library.untagged', 'tag', 'untagged', 'library', 'filter:untagged'],
  hidden: ['sidebar.library.hidden', 'eye-slash', 'hidden', 'library', 'tag:hidden'],
  duplicates: ['duplicates.title', 'difference', 'duplicates', 'library', null],
  'external:search': ['sidebar.external.search', 'search', 'external_search', 'external', null],
  'external:trending': [
    'library.external.trendingTitle',
    'trending_up',
    'external_trending',
    'external',
    null,
  ],
  'external:downloaded': [
    'sidebar.external.downloaded',
    'download',
    'external_downloaded',
    'library',
    'filter:downloaded',
  ],
};

/** The last segment of a path, or "Folder" when it has none (a path ending in "/"). */
function lastSegment(path) {
  const last = String(path).split('/').at(-1);
  return last || 'Folder';
}

/**
 * {title, icon, emoji, destinationType, scope, query} of a destination; `query` is the search text
 * that choosing it sets (null: it sets none).
 */
export function describeDestination(
  destination,
  { folders = [], tagColors = {}, t = (k) => k } = {},
) {
  if (Object.hasOwn(FIXED, destination)) {
    const [key, icon, destinationType, scope, query] = FIXED[destination];
    return { title: t(key), icon, emoji: '', destinationType, scope, query };
  }
  if (destination.startsWith('tag:')) {
    const tag = destination.slice(4);
    const stored = tagColors?.[tag];
    const emoji =
      typeof stored === 'string' && stored.startsWith('emoji:')
        ? parseDecoration(stored).value
        : '';
    return {
      title: tag,
      icon: 'tag',
      emoji,
      destinationType: 'tag',
      scope: 'library',
      query: destination,
    };
  }
  if (destination.startsWith('folder:')) {
    const path = destination.slice(7);
    const folder = folders.find((f) => f.path === path);
    return {
      title: folder?.displayName || lastSegment(path),
      icon: 'folder',
      emoji: '',
      destinationType: 'folder',
      scope: 'library',
      query: destination,
    };
  }
  return {
    title: t('sidebar.library.all'),
    icon: 'animated_images',
    emoji: '',
    destinationType: 'unknown',
    scope: 'library',
    query: null,
  };
}

export const isExternalView = (destination) =>
  destination === 'external:search' || destination === 'external:trending';

const byCodeUnits = (a, b) => (a < b ? -1 : a > b ? 1 : 0);

// How many times each tag text occurs in the items.
function tagOccurrences(items) {
  const counts = new Map();
  for (const item of items) {
    for (const tag of item.tags ?? []) counts.set(tag, (counts.get(tag) ?? 0) + 1);
  }
  return counts;
}

const tagListOf = (counts) =>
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
 * allTagsOf kept between calls: for a list that replaces a few items of the last one, only those
 * items' tags are counted out and in, and the same answer (the same array) comes back while the
 * set of tags stays the same. The same list again is looked at afresh (an item changed in place).
 */
export function keptAllTags() {
  let last = null; // { items, counts, tags }
  return (items) => {
    const changed = last && last.items !== items ? replacedPositions(last.items, items) : null;
    if (changed) {
      const counts = new Map(last.counts);
      let same = true;
      for (const p of changed) {
        for (const tag of last.items[p].tags ?? []) {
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
      // A tag that went and came back leaves the set as it was.
      const tags = same ? last.tags : tagListOf(counts);
      const unchanged =
        tags.length === last.tags.length && tags.every((t, i) => t === last.tags[i]);
      last = { items, counts, tags: unchanged ? last.tags : tags };
      return last.tags;
    }
    const counts = tagOccurrences(items);
    last = { items, counts, tags: tagListOf(counts) };
    return last.tags;
  };
}

/** The non-reserved tags that every item carries, in the first item's order. */
export function commonTagsOf(items) {
  if (items.length === 0) return [];
  const own = (item) => (item.tags ?? []).filter((tag) => !isReservedTag(tag));
  const rest = items.slice(1).map((item) => new Set(own(item)));
  return [...new Set(own(items[0]))].filter((tag) => rest.every((set) => set.has(tag)));
}

/** An item's tag list after a bulk edit: removed tags dropped, added ones appended, reserved kept. */
export function bulkTagList(item, added, removed) {
  const tags = item.tags ?? [];
  const removedSet = new Set(removed);
  const next = tags.filter((tag) => !isReservedTag(tag) && !removedSet.has(tag));
  for (const tag of added) if (!next.includes(tag)) next.push(tag);
  next.push(...tags.filter((tag) => isReservedTag(tag)));
  return [...new Set(next)];
}

/** "n GIF" + "s" unless n is 1, framed by the texts around it. */
export const countText = (before, n, after = '', word = 'GIF') =>
  `${before}${n} ${word}${n === 1 ? '' : 's'}${after}`;
