// The sidebar's sections, built from the library: library destinations with counts, GIPHY
// destinations, the tags (sorted, first ten unless all are shown) and the folders.
import { computed } from 'vue';
import { hasMarkerTag, isReservedTag } from '../../stores/wire.js';
import { decorationOfTag, getDefaultEmojiForTag } from '../emoji/emoji.js';
import { detectCloudFolder } from './cloudFolders.js';

export const TAG_LIMIT = 10;

const isHidden = (item) => (item.tags ?? []).includes('hidden');
const dateMs = (item) => {
  const ms = item.dateAdded ? Date.parse(item.dateAdded) : 0;
  return Number.isFinite(ms) ? ms : 0;
};
const compareNames = (a, b) => a.localeCompare(b);

/** Tag counts and latest dates of the visible items, sorted by the preference. */
export function tagStats(visibleItems, sortPreference) {
  const stats = new Map();
  for (const item of visibleItems) {
    for (const tag of item.tags ?? []) {
      if (isReservedTag(tag)) continue;
      const entry = stats.get(tag) ?? { name: tag, count: 0, latest: 0 };
      entry.count += 1;
      entry.latest = Math.max(entry.latest, dateMs(item));
      stats.set(tag, entry);
    }
  }
  const list = [...stats.values()];
  if (sortPreference === 'recent') {
    list.sort((a, b) => b.latest - a.latest || compareNames(a.name, b.name));
  } else if (sortPreference === 'most-used') {
    list.sort((a, b) => b.count - a.count || compareNames(a.name, b.name));
  } else {
    list.sort((a, b) => compareNames(a.name, b.name));
  }
  return list;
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
  const prefix = `${path}/`;
  let count = 0;
  for (const item of visibleItems) {
    if (item.filePath === path || item.filePath?.startsWith(prefix)) count += 1;
  }
  return count;
}

/**
 * Builds the four sections. `input`: {items, folders, tagColors, tagSortPreference, showAllTags,
 * giphy: {integrationEnabled, trendingEnabled}, duplicatesEnabled}; `t` looks texts up. Answers
 * {sections, undecoratedTags}: the shown tags that have no stored decoration yet.
 */
export function buildSidebarSections(input, t) {
  const items = input.items ?? [];
  const visible = items.filter((item) => !isHidden(item));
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
    item('all', t('sidebar.library.all'), 'animated_images', visible.length),
    item('recent-added', t('sidebar.library.recentAdded'), 'recent'),
    item('favorites', t('sidebar.library.favorites'), 'favorites'),
  ];
  if (input.duplicatesEnabled)
    library.push(item('duplicates', t('duplicates.title'), 'difference'));
  library.push(
    item(
      'stickers',
      t('sidebar.library.stickers'),
      'sticker',
      visible.filter((i) => i.isSticker === true).length,
    ),
    item(
      'untagged',
      t('sidebar.library.untagged'),
      'tag',
      visible.filter((i) => !(i.tags ?? []).some((tag) => !isReservedTag(tag))).length,
    ),
    item('hidden', t('sidebar.library.hidden'), 'eye-slash', items.filter(isHidden).length),
  );
  const sections = [
    { id: 'library', label: t('sidebar.sections.library'), collapsible: true, items: library },
  ];

  if (input.giphy?.integrationEnabled) {
    const external = [item('external:search', t('sidebar.external.search'), 'search')];
    if (input.giphy.trendingEnabled)
      external.push(item('external:trending', t('sidebar.external.trending'), 'trending_up'));
    external.push(
      item(
        'external:downloaded',
        t('sidebar.external.downloaded'),
        'download',
        visible.filter((i) => hasMarkerTag(i.tags)).length,
      ),
    );
    sections.push({
      id: 'external',
      label: t('sidebar.sections.external'),
      collapsible: true,
      items: external,
    });
  }

  const tags = tagStats(visible, input.tagSortPreference);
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

  const folders = (input.folders ?? []).map((folder) => ({
    ...item(
      `folder:${folder.path}`,
      folderLabel(folder),
      detectCloudFolder(folder.path)?.icon ?? 'folder',
      countInFolder(visible, folder.path),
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
