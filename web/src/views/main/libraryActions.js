// The main window's actions on library items and folders: each turns a user action into store
// calls, a toast and an analytics event. Bulk actions go through the items in order and stop at
// the first failure, leaving the items already changed as they are. A bulk tag edit normalises the
// items one by one and then writes them and saves once: each save writes the whole library.
import { reactive, watch } from 'vue';
import { invoke, errorText } from '../../platform/page.js';
import { captureEvent, countBucket } from '../../services/analytics.js';
import { bulkTagList, commonTagsOf, countText } from './destinations.js';
import { inShell } from './shellPresence.js';
import { unreadFoldersText } from '../../stores/gifIndexing.js';

const nameOf = (item) => item?.title || item?.fileName || '';
const messageOf = (error) => errorText(error);

function newId() {
  if (globalThis.crypto?.randomUUID) return globalThis.crypto.randomUUID();
  // A version 4 UUID from the page's random source.
  const bytes = globalThis.crypto.getRandomValues(new Uint8Array(16));
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = [...bytes].map((b) => b.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

export function useLibraryActions({
  store,
  notify,
  viewProps,
  ask,
  t,
  leaveAddFolderStep,
  onListSelect,
}) {
  const ok = (title, message, duration = 3000) =>
    notify({ type: 'success', title, message, duration });
  const info = (title, message, duration = 3000) =>
    notify({ type: 'info', title, message, duration });
  const fail = (title, error, message) =>
    notify({ type: 'error', title, message: message ?? messageOf(error), duration: 5000 });

  const organized = (action, count, extra = {}) =>
    captureEvent('gif_organized', {
      action,
      item_count: count,
      item_count_bucket: countBucket(count),
      ...extra,
    });

  const tagsOf = (item) => item?.tags ?? [];
  const toggled = (item, tag) =>
    tagsOf(item).includes(tag) ? tagsOf(item).filter((x) => x !== tag) : [...tagsOf(item), tag];

  // --- single items ----------------------------------------------------------------------------

  function select(item) {
    store.selectGif(item ?? null);
    if (item) {
      captureEvent('gif_inspector_opened', {
        source: 'library',
        ...viewProps(),
        has_tags: tagsOf(item).length > 0,
        tag_count_bucket: countBucket(tagsOf(item).length),
        usage_count_bucket: countBucket(item.usageCount ?? 0),
        is_sticker: Boolean(item.isSticker),
      });
    }
    onListSelect();
  }

  async function copy(item) {
    try {
      await store.copyToClipboard(item);
      ok('Copied to clipboard', nameOf(item), 2000);
    } catch (error) {
      fail('Copy failed', error);
    }
  }

  async function toggleTag(item, tag, texts) {
    const had = tagsOf(item).includes(tag);
    try {
      await store.updateGifTags(item.id, toggled(item, tag), item);
      organized(had ? texts.removedAction : texts.addedAction, 1, { source: 'grid_or_list' });
      ok(had ? texts.removed : texts.added, nameOf(item), 2000);
    } catch (error) {
      fail(texts.failure, error);
    }
  }

  const toggleFavorite = (item) =>
    toggleTag(item, 'favorite', {
      removedAction: 'favorite_removed',
      addedAction: 'favorite_added',
      removed: 'Removed from favorites',
      added: 'Added to favorites',
      failure: 'Failed to update favorite status',
    });

  const toggleHidden = (item) =>
    toggleTag(item, 'hidden', {
      removedAction: 'hidden_removed',
      addedAction: 'hidden_added',
      removed: 'GIF is now visible',
      added: 'GIF hidden',
      failure: 'Failed to update hidden status',
    });

  async function quickMenuTags(itemId, tags) {
    console.log('GifLibraryView: Received update-tags event', { itemId, tags });
    const previous = tagsOf(store.gifs.find((g) => g.id === itemId)).length;
    try {
      await store.updateGifTags(itemId, tags);
      organized('tags_updated', 1, {
        source: 'quick_menu',
        previous_tag_count_bucket: countBucket(previous),
        tag_count_bucket: countBucket(tags.length),
        tag_delta: tags.length - previous,
      });
      console.log('GifLibraryView: Tags updated successfully');
      ok('Tags updated', 'Your changes have been saved.', 2000);
    } catch (error) {
      console.error('GifLibraryView: Failed to update tags', error);
      fail('Failed to update tags', error);
    }
  }

  async function inspectorTags(item, tags) {
    const previous = tagsOf(item).length;
    try {
      await store.updateGifTags(item.id, tags, item);
      organized('tags_updated', 1, {
        source: 'inspector',
        previous_tag_count_bucket: countBucket(previous),
        tag_count_bucket: countBucket(tags.length),
        tag_delta: tags.length - previous,
      });
      ok('Tags updated', 'Your changes have been saved.', 2000);
    } catch (error) {
      fail('Failed to update tags', error);
    }
  }

  // A sticker mark the native side has taken (the inspector's, or toggleSticker's): saved with the
  // library and reported.
  async function recordSticker(item, flag) {
    const target = store.gifs.find((g) => g.id === item?.id);
    if (!target) return;
    try {
      await store.editGif(target.id, { isSticker: flag });
      organized(flag ? 'sticker_marked' : 'sticker_unmarked', 1, { source: 'inspector' });
      ok(flag ? 'Marked as sticker' : 'Removed sticker', 'Your changes have been saved.', 2000);
    } catch (error) {
      fail('Failed to update sticker status', error);
    }
  }

  async function toggleSticker(item) {
    if (!inShell()) return;
    try {
      const marking = !item.isSticker;
      await store.setSticker(item.id, marking);
      await recordSticker(item, marking);
    } catch (error) {
      fail('Failed to update sticker status', error);
    }
  }

  // --- deletion --------------------------------------------------------------------------------

  const deleteDialog = reactive({ open: false, candidate: null });

  function askDelete(item) {
    deleteDialog.candidate = item;
    deleteDialog.open = true;
  }

  async function confirmDelete() {
    const item = deleteDialog.candidate;
    if (!item) return;
    try {
      await store.deleteGif(item);
      deleteDialog.open = false;
      deleteDialog.candidate = null;
      ok('Moved to Trash', `${item.fileName || 'GIF'} has been moved to the Trash`);
    } catch (error) {
      console.error('Failed to delete GIF:', error);
      fail('Delete failed', error);
    }
  }

  function cancelDelete() {
    deleteDialog.open = false;
    deleteDialog.candidate = null;
  }

  // --- bulk ------------------------------------------------------------------------------------

  async function bulkCopy(items) {
    if (!items?.length) return;
    try {
      const copied = await store.copyMultipleToClipboard(items);
      ok('Copied to clipboard', countText('Copied ', copied?.length ?? 0));
    } catch (error) {
      const text = messageOf(error);
      fail(
        'Failed to copy',
        error,
        text.includes('No valid files')
          ? 'Unable to copy: Selected files are missing or invalid'
          : text,
      );
    }
  }

  async function bulkTagEdit(items, { pick, next, action, title, message, failure }) {
    try {
      await store.updateManyGifTags(
        items.filter(pick).map((item) => ({ id: item.id, tags: next(item) })),
      );
      organized(action, items.length, { source: 'bulk' });
      ok(title, message(items.length));
    } catch (error) {
      fail(failure, error);
    }
  }

  const without = (item, tag) => tagsOf(item).filter((x) => x !== tag);
  const bulkFavorite = (items) =>
    bulkTagEdit(items, {
      pick: (i) => !tagsOf(i).includes('favorite'),
      next: (i) => [...tagsOf(i), 'favorite'],
      action: 'favorite_added',
      title: 'Added to favorites',
      message: (n) => countText('Added ', n, ' to favorites'),
      failure: 'Failed to add favorites',
    });
  const bulkUnfavorite = (items) =>
    bulkTagEdit(items, {
      pick: () => true,
      next: (i) => without(i, 'favorite'),
      action: 'favorite_removed',
      title: 'Removed from favorites',
      message: (n) => countText('Removed ', n, ' from favorites'),
      failure: 'Failed to remove favorites',
    });
  const bulkHide = (items) =>
    bulkTagEdit(items, {
      pick: (i) => !tagsOf(i).includes('hidden'),
      next: (i) => [...tagsOf(i), 'hidden'],
      action: 'hidden_added',
      title: 'Hidden',
      message: (n) => countText('Hid ', n),
      failure: 'Failed to hide GIFs',
    });
  const bulkShow = (items) =>
    bulkTagEdit(items, {
      pick: (i) => tagsOf(i).includes('hidden'),
      next: (i) => without(i, 'hidden'),
      action: 'hidden_removed',
      title: 'Visible',
      message: (n) => countText('Showed ', n),
      failure: 'Failed to show GIFs',
    });

  async function bulkStickers(items, { pick, action, title, message, failure }) {
    try {
      let count = 0;
      for (const item of items.filter(pick)) {
        await toggleSticker(item);
        count += 1;
      }
      if (count > 0) organized(action, count, { source: 'bulk' });
      ok(title, message(count));
    } catch (error) {
      fail(failure, error);
    }
  }
  const bulkAddStickers = (items) =>
    bulkStickers(items, {
      pick: (i) => i.hasTransparency === true && !i.isSticker,
      action: 'sticker_marked',
      title: 'Added to Stickers',
      message: (n) => countText('Added ', n, ' to Stickers'),
      failure: 'Failed to add stickers',
    });
  const bulkRemoveStickers = (items) =>
    bulkStickers(items, {
      pick: (i) => Boolean(i.isSticker),
      action: 'sticker_unmarked',
      title: 'Removed from Stickers',
      message: (n) => countText('Removed ', n, ' from Stickers'),
      failure: 'Failed to remove stickers',
    });

  const bulkTagMenu = reactive({
    open: false,
    position: { x: 0, y: 0 },
    items: [],
    commonTags: [],
  });

  function openBulkTags(items) {
    if (!items?.length) return;
    bulkTagMenu.items = [...items];
    bulkTagMenu.commonTags = commonTagsOf(items);
    bulkTagMenu.position = {
      x: Math.round(window.innerWidth / 2),
      y: Math.round(window.innerHeight / 2),
    };
    bulkTagMenu.open = true;
    captureEvent('bulk_tags_opened', {
      common_tag_count_bucket: countBucket(bulkTagMenu.commonTags.length),
    });
  }

  function closeBulkTags() {
    bulkTagMenu.open = false;
    bulkTagMenu.items = [];
    bulkTagMenu.commonTags = [];
  }

  async function applyBulkTags(_id, tags) {
    const common = bulkTagMenu.commonTags;
    const added = tags.filter((tag) => !common.includes(tag));
    const removed = common.filter((tag) => !tags.includes(tag));
    const items = bulkTagMenu.items;
    try {
      await store.updateManyGifTags(
        items.map((item) => ({ id: item.id, tags: bulkTagList(item, added, removed) })),
      );
      organized('tags_updated', items.length, {
        source: 'bulk',
        tags_added_count_bucket: countBucket(added.length),
        tags_removed_count_bucket: countBucket(removed.length),
        resulting_tag_count_bucket: countBucket(tags.length),
      });
      ok('Tags updated', countText('Updated tags for ', items.length));
    } catch (error) {
      fail('Failed to update tags', error);
    } finally {
      closeBulkTags();
    }
  }

  async function bulkDelete(items) {
    if (!items?.length) return;
    const count = items.length;
    const yes = await ask({
      title: t('dialogs.bulkDeleteGif.title', { count }),
      message: t('dialogs.bulkDeleteGif.description', { count }),
      confirmLabel: t('common.delete'),
      danger: true,
    });
    if (!yes) return;
    try {
      for (const item of items) await store.deleteGif(item);
      ok(
        t('notifications.bulkDeleteSuccess.title'),
        t('notifications.bulkDeleteSuccess.message', { count }),
      );
    } catch (error) {
      fail(t('notifications.bulkDeleteError.title'), error);
    }
  }

  // --- folders and scanning --------------------------------------------------------------------

  const scan = (folders) =>
    Promise.resolve(store.scanNewFolders(folders)).catch((error) =>
      fail('Failed to scan new folder', error),
    );

  // Folders added while an indexing run was under way, scanned together once no run is (those
  // still listed then).
  let waitingFolders = [];
  let stopWaiting = null;
  function scanLater(folder) {
    waitingFolders.push(folder);
    stopWaiting ??= watch(
      () => store.isIndexing,
      (busy) => {
        if (busy) return;
        const listed = new Set(store.indexedFolders.map((f) => f.id));
        const folders = waitingFolders.filter((f) => listed.has(f.id));
        waitingFolders = [];
        stopWaiting();
        stopWaiting = null;
        if (folders.length > 0) scan(folders);
      },
    );
  }

  async function addPath(path) {
    if (store.indexedFolders.some((f) => f.path === path)) {
      info('Folder already added', path);
      return;
    }
    try {
      info('Indexing new folder in background...', path);
      const folder = {
        id: newId(),
        path,
        dateAdded: new Date().toISOString(),
        lastScan: null,
        error: null,
      };
      await store.addFolder(folder);
      captureEvent('folder_added', { folder_count: store.indexedFolders.length, source: 'dialog' });
      // A run under way admits no scan: the folder waits for its end.
      const queued = store.isIndexing;
      if (queued) scanLater(folder);
      else scan([folder]);
      ok(
        'Folder Added',
        queued
          ? 'Indexing is queued: it will run once the current indexing ends.'
          : 'Indexing will run in the background.',
      );
    } catch (error) {
      fail('Failed to add folder', error);
    }
  }

  async function addFolder() {
    leaveAddFolderStep();
    let picked;
    try {
      picked = await store.openDialog({
        directory: true,
        multiple: false,
        title: 'Select a Folder with GIFs',
      });
    } catch (error) {
      fail('Failed to select folder', error);
      return;
    }
    const path = Array.isArray(picked) ? picked[0] : picked;
    if (path) await addPath(path);
  }

  async function removeFolder(folderId) {
    const before = store.indexedFolders.length;
    try {
      await store.removeFolder(folderId);
      await store.saveSnapshot();
      captureEvent('folder_removed', {
        folder_count_before: before,
        folder_count_after: store.indexedFolders.length,
      });
      ok('Folder Removed', 'The folder has been removed from your library.');
    } catch (error) {
      fail('Failed to remove folder', error);
    }
  }

  async function openFolder(folderPath) {
    if (!inShell()) return;
    try {
      await invoke('open_folder', { folderPath });
    } catch (error) {
      fail('Failed to open folder', error);
    }
  }

  async function refreshLibrary() {
    if (store.isIndexing) {
      info('Scan already running', 'A scan is already in progress.', 2500);
      return;
    }
    info('Scanning...', 'Checking for new GIFs in your folders...', 2500);
    try {
      const found = await store.syncIndexIfNewGifs();
      if (found > 0) ok('New GIFs Indexed', countText('Found ', found, '', 'new GIF'));
      // A folder the scan could not read: the native side records why and the page reloads, so
      // its error is the page's once the library's order has drained.
      await store.inLibraryOrder(() => {});
      const unread = unreadFoldersText(store.indexedFolders);
      if (unread) fail('Scan Incomplete', null, unread);
    } catch (error) {
      fail('Scan Failed', error);
    }
  }

  async function addAllStickers() {
    try {
      const n = await store.addAllIndexedStickers();
      ok('Stickers Added', countText('Added ', n, '', 'sticker'), 3500);
    } catch (error) {
      fail('Failed to add stickers', error);
    }
  }

  // What the grid and the list both raise, by event name, with its handler: the two views are
  // wired from this one table, so they cannot drift apart. The grid adds the events only it has.
  const itemEvents = Object.freeze({
    select,
    copy,
    favorite: toggleFavorite,
    'update-tags': quickMenuTags,
    delete: askDelete,
    'toggle-sticker': toggleSticker,
    'bulk-copy': bulkCopy,
    'bulk-favorite': bulkFavorite,
    'bulk-unfavorite': bulkUnfavorite,
    'bulk-hide': bulkHide,
    'bulk-show': bulkShow,
    'bulk-add-stickers': bulkAddStickers,
    'bulk-remove-stickers': bulkRemoveStickers,
    'bulk-tags': openBulkTags,
    'bulk-delete': bulkDelete,
  });

  return {
    itemEvents,
    select,
    copy,
    toggleFavorite,
    toggleHidden,
    quickMenuTags,
    inspectorTags,
    recordSticker,
    toggleSticker,
    deleteDialog,
    askDelete,
    confirmDelete,
    cancelDelete,
    bulkCopy,
    bulkFavorite,
    bulkUnfavorite,
    bulkHide,
    bulkShow,
    bulkAddStickers,
    bulkRemoveStickers,
    bulkTagMenu,
    openBulkTags,
    closeBulkTags,
    applyBulkTags,
    bulkDelete,
    addFolder,
    addPath,
    removeFolder,
    openFolder,
    refreshLibrary,
    addAllStickers,
  };
}
