// The sidebar's sections, built from the library: library destinations with counts, GIPHY
// destinations, the tags (sorted, first ten unless all are shown) and the folders.
import { computed } from 'vue';
import { libraryCounts } from '../../stores/libraryCounts.js';
import { decorationOfTag, getDefaultEmojiForTag } from '../emoji/emoji.js';
import { detectCloudFolder } from './cloudFolders.js';

export const TAG_LIMIT = 10;

// Names that compare equal in the locale fall back to their code units, so that the order does
// not depend on which item a count met a tag in first.
const compareNames = (a, b) => a.localeCompare(b) || (a < b ? -1 : a > b ? 1 : 0);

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
 * libraryCounts of the items and folders' paths when the caller keeps them (PENDING_COUNTS while
 * they are made: no counts and no tags shown); `t` looks texts up.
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
  if (tags.length === 0 && !counts.pending) {
    tagItems.push({ type: 'empty', label: t('sidebar.tags.empty') });
  }
  sections.push({
    id: 'tags',
    label: t('sidebar.sections.tags'),
    collapsible: true,
    items: tagItems,
  });

  // A folder the last run could not read keeps its items; its entry says why (the native text).
  const folders = folderList.map((folder, i) => ({
    ...item(
      `folder:${folder.path}`,
      folderLabel(folder),
      detectCloudFolder(folder.path)?.icon ?? 'folder',
      counts.folderCounts[i],
    ),
    ...(folder.error ? { error: String(folder.error) } : {}),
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
