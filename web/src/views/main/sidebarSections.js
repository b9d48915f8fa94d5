// The sidebar's sections, built from the library: library destinations with counts, GIPHY
// destinations, the tags (sorted, first ten unless all are shown) and the folders.
import { computed } from 'vue';
import { hasMarkerTag, isReservedTag } from '../../stores/wire.js';
import { decorationOfTag, getDefaultEmojiForTag } from '../emoji/emoji.js';
import { detectCloudFolder } from './cloudFolders.js';
import { EARLIEST_MS, itemTime, replacedPositions } from '../../stores/gifQuery.js';

export const TAG_LIMIT = 10;

// Names that compare equal in the locale fall back to their code units, so that the order does
// not depend on which item a count met a tag in first.
const compareNames = (a, b) => a.localeCompare(b) || (a < b ? -1 : a > b ? 1 : 0);
const EMPTY = [];

// Reserved and marker tests trim and lower-case their tag; a library repeats few tag texts.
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
const reserved = memo(isReservedTag);
const marker = memo((tag) => hasMarkerTag([tag]));

// The date of dateAdded in ms, 0 when it holds none.
const dateMs = (item) => {
  const ms = itemTime(item);
  return ms === EARLIEST_MS ? 0 : ms;
};

// The folders of `folderPaths` that hold a file: those whose path is the file's folder or above
// it, and those equal to the file's own path (files of one folder share the answer).
function folderLookup(folderPaths) {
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
 * `folderPaths` (a file path equal to the folder's or under it).
 */
export function libraryCounts(items, folderPaths = EMPTY) {
  let visible = 0;
  let stickers = 0;
  let untagged = 0;
  let downloaded = 0;
  let hidden = 0;
  const tags = new Map();
  const folderCounts = folderPaths.map(() => 0);
  const inFolders = folderLookup(folderPaths);
  const countFolder = (i) => {
    folderCounts[i] += 1;
  };

  for (const item of items) {
    const itemTags = item.tags ?? EMPTY;
    if (itemTags.includes('hidden')) {
      hidden += 1;
      continue;
    }
    visible += 1;
    if (item.isSticker === true) stickers += 1;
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
    if (own === 0) untagged += 1;
    if (hasMarker) downloaded += 1;
    inFolders(item.filePath, countFolder);
  }
  return { visible, stickers, untagged, downloaded, hidden, tags, folderCounts };
}

// The counts with one item taken out (sign -1) or put in (+1), changed in place; false when the
// answer cannot be told without counting again: a tag's latest date that may fall. `kept(tag, date)` tells that the item's
// replacement holds the tag at the same date, so that taking the item out leaves the latest date.
function tally(counts, item, sign, inFolders, kept = () => false) {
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

const samePaths = (a, b) => a.length === b.length && a.every((path, i) => path === b[i]);

/**
 * libraryCounts kept between calls: a list that replaces a few items of the last one (an edit)
 * is counted by taking the old items out and putting the new ones in. The same list again is
 * counted afresh: it is asked for again only when an item was changed in place.
 */
export function keptLibraryCounts() {
  let last = null; // { items, folderPaths, counts, inFolders }
  return (items, folderPaths = EMPTY) => {
    const changed =
      last && last.items !== items && samePaths(last.folderPaths, folderPaths)
        ? replacedPositions(last.items, items)
        : null;
    if (changed) {
      const counts = {
        ...last.counts,
        tags: new Map(last.counts.tags),
        folderCounts: last.counts.folderCounts.slice(),
      };
      const ok = changed.every((p) => {
        const next = items[p];
        const kept = (tag, date) =>
          !(next.tags ?? EMPTY).includes('hidden') &&
          (next.tags ?? EMPTY).includes(tag) &&
          dateMs(next) === date;
        return (
          tally(counts, last.items[p], -1, last.inFolders, kept) &&
          tally(counts, next, 1, last.inFolders)
        );
      });
      if (ok) {
        last = { ...last, items, counts };
        return counts;
      }
    }
    const counts = libraryCounts(items, folderPaths);
    last = { items, folderPaths, counts, inFolders: folderLookup(folderPaths) };
    return counts;
  };
}

function sortedTags(tagMap, sortPreference) {
  const list = [...tagMap.values()].map((entry) => ({ ...entry }));
  if (sortPreference === 'recent') {
    list.sort((a, b) => b.latest - a.latest || compareNames(a.name, b.name));
  } else if (sortPreference === 'most-used') {
    list.sort((a, b) => b.count - a.count || compareNames(a.name, b.name));
  } else {
    list.sort((a, b) => compareNames(a.name, b.name));
  }
  return list;
}

/** Tag counts and latest dates of the visible items, sorted by the preference. */
export function tagStats(visibleItems, sortPreference) {
  return sortedTags(libraryCounts(visibleItems).tags, sortPreference);
}

/** The label of a folder entry: its display name, the cloud service, its last component, its path. */
export function folderLabel(folder) {
  if (folder.displayName) return folder.displayName;
  const cloud = detectCloudFolder(folder.path);
  if (cloud) return cloud.displayName;
  const parts = String(folder.path ?? '')
    .split(/[/\\]/)
    .filter(Boolean);
  return parts.at(-1) || folder.path;
}

export function countInFolder(visibleItems, path) {
  return libraryCounts(visibleItems, [path]).folderCounts[0];
}

/**
 * Builds the four sections. `input`: {items, folders, tagColors, tagSortPreference, showAllTags,
 * giphy: {integrationEnabled, trendingEnabled}, duplicatesEnabled}, and optionally `counts`, the
 * libraryCounts of the items and folders' paths when the caller keeps them; `t` looks texts up.
 * Answers {sections, undecoratedTags}: the shown tags that have no stored decoration yet.
 */
export function buildSidebarSections(input, t) {
  const folderList = input.folders ?? [];
  const counts =
    input.counts ??
    libraryCounts(
      input.items ?? [],
      folderList.map((folder) => folder.path),
    );
  const tagColors = input.tagColors ?? {};
  const item = (id, label, icon, count) => ({
    type: 'item',
    id,
    label,
    icon,
    count,
    selectable: true,
  });

  const library = [
    item('all', t('sidebar.library.all'), 'animated_images', counts.visible),
    item('recent-added', t('sidebar.library.recentAdded'), 'recent'),
    item('favorites', t('sidebar.library.favorites'), 'favorites'),
  ];
  if (input.duplicatesEnabled)
    library.push(item('duplicates', t('duplicates.title'), 'difference'));
  library.push(
    item('stickers', t('sidebar.library.stickers'), 'sticker', counts.stickers),
    item('untagged', t('sidebar.library.untagged'), 'tag', counts.untagged),
    item('hidden', t('sidebar.library.hidden'), 'eye-slash', counts.hidden),
  );
  const sections = [
    { id: 'library', label: t('sidebar.sections.library'), collapsible: true, items: library },
  ];

  if (input.giphy?.integrationEnabled) {
    const external = [item('external:search', t('sidebar.external.search'), 'search')];
    if (input.giphy.trendingEnabled)
      external.push(item('external:trending', t('sidebar.external.trending'), 'trending_up'));
    external.push(
      item('external:downloaded', t('sidebar.external.downloaded'), 'download', counts.downloaded),
    );
    sections.push({
      id: 'external',
      label: t('sidebar.sections.external'),
      collapsible: true,
      items: external,
    });
  }

  const tags = sortedTags(counts.tags, input.tagSortPreference);
  const shown = input.showAllTags ? tags : tags.slice(0, TAG_LIMIT);
  const undecoratedTags = [];
  const tagItems = shown.map(({ name, count }) => {
    if (!Object.hasOwn(tagColors, name) || tagColors[name] == null) undecoratedTags.push(name);
    return {
      ...item(`tag:${name}`, name, undefined, count),
      emoji: decorationOfTag(name, tagColors).value,
    };
  });
  if (tags.length > TAG_LIMIT && !input.showAllTags) {
    tagItems.push(
      item('show-more-tags', t('sidebar.tags.showMore', { count: tags.length - TAG_LIMIT }), 'eye'),
    );
  }
  if (tags.length === 0) tagItems.push({ type: 'empty', label: t('sidebar.tags.empty') });
  sections.push({
    id: 'tags',
    label: t('sidebar.sections.tags'),
    collapsible: true,
    items: tagItems,
  });

  const folders = folderList.map((folder, i) => ({
    ...item(
      `folder:${folder.path}`,
      folderLabel(folder),
      detectCloudFolder(folder.path)?.icon ?? 'folder',
      counts.folderCounts[i],
    ),
  }));
  if (folders.length === 0) folders.push({ type: 'empty', label: t('sidebar.folders.empty') });
  sections.push({
    id: 'folders',
    label: t('sidebar.sections.folders'),
    collapsible: true,
    items: folders,
  });

  return { sections, undecoratedTags };
}

export function defaultDecorationOf(tag) {
  return `emoji:${getDefaultEmojiForTag(tag)}`;
}

/** The sections as a computed value over reactive sources (a getter of the input). */
export function useSidebarSections(inputGetter, t) {
  return computed(() => buildSidebarSections(inputGetter(), t));
}
