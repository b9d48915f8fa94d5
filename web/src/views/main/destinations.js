// The destinations of the main window: their titles, icons and analytics properties, and what
// choosing one changes in the store.
import { isReservedTag } from '../../stores/wire.js';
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
