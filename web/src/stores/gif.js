// The library store: the main window's only working copy of the library and of the interface
// state built on it. Views read its state and change the library through its actions; the actions
// call the native commands and write the whole working copy back with `save_snapshot`. Command
// failures reject with the command's error text.
//
// One rule keeps everything derived from the library true: the store owns the items, and an item is
// never changed. An action that changes items puts changed copies (wire.js's changedItem) in a new
// list; so does every action on the folders. So the same object is the same value, and what is made
// of an item or a list (the library index, the save call's texts) holds while that object lives.
// Items are `ClientGifItem` records (camelCase, see wire.js); GIPHY results stay in wire form.
//
// State, and what keeps it true:
//   gifs              the items in library order; a plain list of plain items (reading 100,000
//                     items through proxies costs more than the work done with them), replaced
//                     whole by every change
//   indexedFolders    the folders, replaced whole by every change
//   tagColors, appSettings, searchQuery, sortOption, tagSortPreference, autoplayEnabled,
//   deletingGifIds, updateAvailable
//                     as the actions and views set them (views write a few directly: searchQuery,
//                     autoplayEnabled, updateAvailable, appSettings merged with saved settings)
//   mediaTypeFilter   written to local storage on every change
//   selectedGifId     cleared whenever the item leaves filteredGifs
//   isIndexing, indexingMode, indexingProgress, with the run's number and its two listeners
//                     set by the indexing runs and their progress events (gifIndexing.js)
//   externalMode, externalQuery, externalContentType, externalResults, externalNextPageToken,
//   externalLoading, externalError, giphyDefaultKeyRateLimited, highlightedTag, with the last
//   trending offsets, the newest request's number and the highlight's timer
//                     set by the GIPHY actions, only the newest request's answer shown
//                     (gifExternal.js)
//   working           the loaded snapshot's own fields, null until the first load; its gifs and
//                     indexed_folders are the two lists above (`sync` after each change)
//   viewPreferences   per view key, its view mode and list columns (viewPreferences.js)
//   loadSucceeded     one load has succeeded: saves are allowed from then on
//   editsUnderWay     the edits whose save is not asked for yet, as a round trip comes first (a tag
//                     normalisation, a native command whose answer the edit takes); the close's
//                     save waits for them
//   pendingEdits      edits a view sends later (a settings change waits for a pause in typing):
//                     the close's save sends them first
//   snapshotListener, updateCheckRunning
//                     the `snapshot_updated` listener exists; an update check runs
//   libraryIndex      what is derived from the items: search texts, scan facts, orders, the
//                     name-order worker, the last answer, the sidebar's counts and tag list, the
//                     list view's row orders (libraryIndex.js lists each with its rule)
//   saves             the save queue (saveQueue.js) over the save call (platform/partsCall.js),
//                     which keeps what the shell holds of the last save
//
//   getters   filteredGifs, selectedGif, visibleExternalResults, viewMode and
//             listViewVisibleColumnKeys (both writable; setting saves)
//   library   loadSnapshot, saveSnapshot, saveAfterEdits, deferEdit, updateAppSettings, search,
//             selectGif, setSortOption, setTagSortPreference, setTagColor, addFolder,
//             removeFolder, editGif, setSticker, updateGifTags, updateManyGifTags, removeTag,
//             copyToClipboard, copyMultipleToClipboard, deleteGif, deleteDuplicateGifs,
//             renameFolderDisplayName, refreshUpdateAvailability, runStartupUpdateCheck,
//             openDialog, saveDialog
//   indexing  scanNewFolders, syncIndexIfNewGifs, indexUnindexedFiles, reindexAllFolders,
//             reindexDerivedData, updateFolderScanTimestamps, cancelIndexing, addAllIndexedStickers
//   GIPHY     setExternalContentType, searchExternal, loadExternalTrending, loadMoreExternal,
//             copyExternal, importExternal

import { defineStore } from 'pinia';
import { computed, markRaw, reactive, ref, shallowRef, toRaw, watch } from 'vue';
import { invoke, listen, openDialog, saveDialog } from '../platform/page.js';
import { createPartsCall } from '../platform/partsCall.js';
import { createLibraryIndex } from './libraryIndex.js';
import { readKeepingUnchanged } from './gifMerge.js';
import { createSaveQueue } from './saveQueue.js';
import { services } from './gifServices.js';
import { readMediaTypeFilter, writeMediaTypeFilter } from '../services/storage.js';
import { afterNextFrame } from '../services/frames.js';
import { createIndexing } from './gifIndexing.js';
import { createExternal } from './gifExternal.js';
import {
  changedItem,
  defaultAppSettings,
  fromWireFolder,
  fromWireItem,
  isMarkerTag,
  isReservedTag,
  itemText,
  snapshotParts,
  toSortOption,
  toWireFolder,
  toWireItem,
} from './wire.js';
import {
  initialViewPreferences,
  preferenceOf,
  readViewPreferences,
  snapshotViewMode,
  writeViewPreferences,
  LIBRARY_DEFAULT,
} from './viewPreferences.js';

export {
  fromWireItem,
  toWireItem,
  toWireFolder,
  fromWireFolder,
  isReservedTag,
  isMarkerTag,
  hasMarkerTag,
} from './wire.js';
export { RESERVED_TAGS, MARKER_TAGS } from './wire.js';
export { isGiphyRateLimitError } from './gifExternal.js';
export { configureGifStoreServices } from './gifServices.js';
// The shell's dialogs, for the views that pick library files and folders.
export { openDialog, saveDialog } from '../platform/page.js';

const DELETE_SETTLE_MS = 300; // in ms

function emptyWorkingSnapshot() {
  return {
    version: 'V2',
    gifs: [],
    indexed_folders: [],
    sort_preference: 'DateAddedDescending',
    autoplay_enabled: true,
    query: '',
    filter_mode: 'All',
    tag_colors: {},
    tag_sort_preference: 'name',
  };
}

const normalizeTag = (tag) => String(tag).trim().toLowerCase();

const LARGE_LIBRARY = 5000; // items; from here a save's parts cost the page a frame or more
const plain = (value) => JSON.parse(JSON.stringify(value));

export const useGifStore = defineStore('gif', () => {
  // ---- state read by the views ----
  const gifs = shallowRef([]);
  const indexedFolders = ref([]);
  const tagColors = ref({});
  const appSettings = ref(defaultAppSettings());
  const searchQuery = ref('');
  const mediaTypeFilter = ref(readMediaTypeFilter());
  const sortOption = ref('DateAddedDescending');
  const tagSortPreference = ref('name');
  const selectedGifId = ref(null);
  const autoplayEnabled = ref(true);
  const deletingGifIds = ref(new Set());
  const updateAvailable = ref(null);

  // ---- internal state (see the top) ----
  let working = null;
  // A failed load leaves an empty library in memory, and writing that back would wipe the user's
  // file.
  let loadSucceeded = false;
  let snapshotListener = false;
  let updateCheckRunning = false;
  const editsUnderWay = new Set();
  const pendingEdits = new Set();
  const viewPreferences = reactive(initialViewPreferences());
  // Raw: the views reach it through the store, which would otherwise wrap it in a proxy.
  const libraryIndex = markRaw(createLibraryIndex());
  const saveCall = createPartsCall('save_snapshot', { textOf: itemText });

  watch(mediaTypeFilter, (value) => writeMediaTypeFilter(value), { flush: 'sync' });

  // ---- reporting ----
  function fail(consoleText, source, error, extra) {
    console.error(consoleText, error);
    if (source) services.captureRendererError(source, error, extra);
  }

  const capture = (name, properties) => services.captureEvent(name, properties);
  const notify = (record) => services.notify(record);

  // ---- getters ----
  // Its own computed, so that saving other settings does not re-run the filter.
  const hideStickers = computed(() => appSettings.value.hide_stickers_from_all === true);

  const filteredGifs = computed(() =>
    libraryIndex.filter(gifs.value, {
      query: searchQuery.value,
      mediaTypeFilter: mediaTypeFilter.value,
      sortOption: sortOption.value,
      hideStickers: hideStickers.value,
    }),
  );

  const selectedGif = computed(() => {
    const id = selectedGifId.value;
    if (id == null) return null;
    return filteredGifs.value.find((item) => item.id === id) ?? null;
  });

  watch([filteredGifs, selectedGifId], ([list, id]) => {
    if (id != null && !list.some((item) => item.id === id)) selectedGifId.value = null;
  });

  const currentViewKey = () => {
    const mode = working?.filter_mode;
    return typeof mode === 'string' ? mode : 'All';
  };

  function ownPreference() {
    const key = currentViewKey();
    if (!viewPreferences[key]) {
      const base = viewPreferences[LIBRARY_DEFAULT];
      viewPreferences[key] = { viewMode: base.viewMode, listColumns: [...base.listColumns] };
    }
    return viewPreferences[key];
  }

  const viewMode = computed({
    get: () => preferenceOf(viewPreferences, currentViewKey()).viewMode,
    set: (mode) => {
      ownPreference().viewMode = mode;
      saveSnapshot().catch(() => {});
    },
  });

  const listViewVisibleColumnKeys = computed({
    get: () => preferenceOf(viewPreferences, currentViewKey()).listColumns,
    set: (columns) => {
      ownPreference().listColumns = [...columns];
      saveSnapshot().catch(() => {});
    },
  });

  // ---- the working snapshot ----
  const hasWorkingSnapshot = () => working !== null;

  function sync() {
    if (!working) return;
    working.gifs = gifs.value;
    working.indexed_folders = indexedFolders.value;
  }

  function ensureSnapshotListener() {
    if (snapshotListener) return;
    snapshotListener = true;
    listen('snapshot_updated', () => {
      loadSnapshot();
    }).catch((error) => {
      snapshotListener = false;
      console.error('Failed to listen for snapshot updates:', error);
    });
  }

  async function loadSnapshot() {
    const keptQuery = searchQuery.value;
    ensureSnapshotListener();
    try {
      const snap = (await invoke('load_snapshot')) ?? {};
      const next = {
        version: snap.version ?? 'V2',
        gifs: readKeepingUnchanged(toRaw(gifs.value), snap.gifs ?? []),
        indexed_folders: (snap.indexed_folders ?? []).map(fromWireFolder),
        sort_preference: toSortOption(snap.sort_preference),
        autoplay_enabled: snap.autoplay_enabled ?? true,
        query: snap.query ?? '',
        filter_mode: snap.filter_mode,
        tag_colors: snap.tag_colors ?? {},
        tag_sort_preference: snap.tag_sort_preference || 'name',
      };
      const prefs = readViewPreferences(
        toRaw(viewPreferences),
        snap.view_mode,
        snap.view_preferences,
      );

      working = next;
      gifs.value = next.gifs;
      indexedFolders.value = next.indexed_folders;
      tagColors.value = next.tag_colors;
      sortOption.value = next.sort_preference;
      autoplayEnabled.value = next.autoplay_enabled;
      Object.assign(viewPreferences, prefs);

      // The stored query is never applied: a fresh page starts unfiltered, a reload keeps what the
      // user is typing.
      searchQuery.value = loadSucceeded ? keptQuery : '';
      working.query = '';
      working.filter_mode = 'All';
      tagSortPreference.value = next.tag_sort_preference;

      const loaded = snap.settings ?? {};
      const merged = { ...appSettings.value, ...loaded };
      if (loaded.emoji_skin_tone == null) {
        merged.emoji_skin_tone = appSettings.value.emoji_skin_tone;
      }
      appSettings.value = merged;

      loadSucceeded = true;
      saveCall.offer(() => gifs.value);
      afterNextFrame({ afterQueued: true }).then(() => {
        libraryIndex.prepareNameOrder(gifs.value);
        libraryIndex.prepareSearchTexts(gifs.value);
      });
    } catch (error) {
      fail('Failed to load snapshot:', 'store_load_snapshot', error);
      working = emptyWorkingSnapshot();
    }
  }

  function snapshotForSave() {
    working.sort_preference = sortOption.value;
    working.autoplay_enabled = autoplayEnabled.value;
    working.query = searchQuery.value;
    working.gifs = gifs.value;
    working.indexed_folders = indexedFolders.value;
    working.tag_colors = tagColors.value;
    working.tag_sort_preference = tagSortPreference.value;
    const prefs = toRaw(viewPreferences);
    return {
      version: 'V2',
      // Written item by item, each item's text kept with the item (platform/partsCall.js).
      gifs: gifs.value,
      indexed_folders: toRaw(indexedFolders.value).map((folder) => toWireFolder(toRaw(folder))),
      sort_preference: sortOption.value,
      autoplay_enabled: autoplayEnabled.value,
      view_mode: snapshotViewMode(prefs),
      view_preferences: writeViewPreferences(prefs),
      query: searchQuery.value,
      filter_mode: 'All',
      tag_colors: toRaw(tagColors.value),
      settings: toRaw(appSettings.value),
      tag_sort_preference: tagSortPreference.value || 'name',
    };
  }

  async function writeSnapshot() {
    try {
      await saveCall.send(snapshotParts(snapshotForSave()));
    } catch (error) {
      fail('Failed to save snapshot:', 'store_save_snapshot', error);
      throw error;
    }
  }

  const queueSave = createSaveQueue({
    write: writeSnapshot,
    large: () => gifs.value.length >= LARGE_LIBRARY,
  });

  // Saves the whole working copy (nothing before the first load, nor after a failed one).
  function saveSnapshot() {
    if (!working) return Promise.resolve();
    if (!loadSucceeded) {
      console.warn('Library not saved: it has not been loaded successfully yet');
      return Promise.resolve();
    }
    return queueSave();
  }

  // An edit action whose save comes after a round trip: counted under way until it has ended.
  function underWay(action) {
    return (...args) => {
      const edit = action(...args); // an async function: it never throws
      editsUnderWay.add(edit);
      const done = () => editsUnderWay.delete(edit);
      edit.then(done, done);
      return edit;
    };
  }

  // An edit a view sends after a pause (`send` answers a promise): until it is sent, the close's
  // save sends it first. Answers a function to call once the view has sent it itself.
  function deferEdit(send) {
    pendingEdits.add(send);
    return () => pendingEdits.delete(send);
  }

  // The save of a close: the deferred edits sent and every edit under way ended first (each saves
  // when it ends, whatever the others do), then the whole library, until no edit is left that
  // began meanwhile.
  async function saveAfterEdits() {
    for (;;) {
      for (const send of [...pendingEdits]) {
        pendingEdits.delete(send);
        const edit = Promise.resolve().then(send);
        editsUnderWay.add(edit);
        const done = () => editsUnderWay.delete(edit);
        edit.then(done, done);
      }
      while (editsUnderWay.size > 0) await Promise.allSettled([...editsUnderWay]);
      await saveSnapshot();
      if (editsUnderWay.size === 0 && pendingEdits.size === 0) return;
    }
  }

  // ---- settings ----
  async function updateAppSettings(partial) {
    appSettings.value = { ...appSettings.value, ...partial };
    try {
      await invoke('update_app_settings', { settings: plain(appSettings.value) });
    } catch (error) {
      fail('Failed to update app settings:', 'store_update_app_settings', error);
    }
  }

  // ---- simple setters ----
  function search(query) {
    searchQuery.value = query;
  }

  function selectGif(item) {
    selectedGifId.value = item ? item.id : null;
  }

  function setSortOption(option) {
    sortOption.value = option;
    return saveSnapshot();
  }

  function setTagSortPreference(value) {
    tagSortPreference.value = value;
    if (working) working.tag_sort_preference = value;
    return saveSnapshot();
  }

  function setTagColor(tag, value) {
    tagColors.value = { ...tagColors.value, [tag]: value };
    return saveSnapshot();
  }

  // ---- items ----
  // The list with one item replaced (or added at the front); the readers of `gifs` see a new list.
  function withItem(item) {
    const list = gifs.value;
    const index = list.findIndex((g) => g.id === item.id);
    const next = list.slice();
    if (index >= 0) next[index] = item;
    else next.unshift(item);
    gifs.value = next;
    return index >= 0;
  }

  // The list with the item of the same id replaced; false (and no new list) when there is none.
  function replaceItem(item) {
    const list = gifs.value;
    const index = list.findIndex((g) => g.id === item.id);
    if (index < 0) return false;
    const next = list.slice();
    next[index] = item;
    gifs.value = next;
    return true;
  }

  // A changed copy of an item in its place (none when it holds the fields already), and a save; a
  // view's edit of one item. Answers the save (nothing happens for an unknown id).
  function editGif(itemId, fields) {
    const item = gifs.value.find((g) => g.id === itemId);
    if (!item) return Promise.resolve();
    if (Object.entries(fields).some(([field, value]) => item[field] !== value)) {
      replaceItem(changedItem(item, fields));
      sync();
    }
    return saveSnapshot();
  }

  // Marks an item as a sticker (or unmarks it) on the native side, which saves its own snapshot,
  // and then in the working copy. The view that asked reports it and saves (editGif); until the
  // native side has answered the edit is under way, so a close saves it.
  async function setSticker(itemId, marking) {
    await invoke(marking ? 'mark_as_sticker' : 'unmark_as_sticker', { itemId });
    const item = gifs.value.find((g) => g.id === itemId);
    if (item && item.isSticker !== marking) {
      replaceItem(changedItem(item, { isSticker: marking }));
      sync();
    }
  }

  // ---- folders ----
  // The folder list with the folders of `ids` changed by `change` (new folder records).
  function changeFolders(ids, change) {
    const wanted = new Set(ids);
    indexedFolders.value = indexedFolders.value.map((folder) =>
      wanted.has(folder.id) ? { ...toRaw(folder), ...change(folder) } : folder,
    );
    sync();
  }

  // A folder the user picked, at the end of the list; saves.
  function addFolder(folder) {
    indexedFolders.value = [...indexedFolders.value, folder];
    sync();
    return saveSnapshot();
  }

  function removeFolder(folderId) {
    const folder = indexedFolders.value.find((f) => f.id === folderId);
    if (!folder) return;
    const prefix = `${folder.path.replace(/\/+$/, '')}/`;
    indexedFolders.value = indexedFolders.value.filter((f) => f.id !== folderId);
    gifs.value = gifs.value.filter((item) => !item.filePath.startsWith(prefix));
  }

  // The tags an item gets for the given list: its marker tags kept, the given ones without marker
  // tags, normalised by the native side (unnormalised when that fails). Null for an unknown id.
  async function normalisedTags(itemId, tags) {
    const item = gifs.value.find((g) => g.id === itemId);
    if (!item) return null;
    const kept = item.tags.filter(isMarkerTag);
    const requested = [...tags.filter((tag) => !isMarkerTag(tag)), ...kept];
    try {
      return await invoke('normalize_tags', { tags: requested });
    } catch (error) {
      fail('Failed to normalize tags:', 'store_normalize_tags', error);
      return requested;
    }
  }

  async function updateGifTags(itemId, tags) {
    const result = await normalisedTags(itemId, tags);
    if (result === null) return;
    // The item may have been replaced (a reload, an indexing run) while the tags were normalised.
    const current = gifs.value.find((g) => g.id === itemId);
    if (!current) return;
    replaceItem(changedItem(current, { tags: result }));
    sync();
    await saveSnapshot();
  }

  // The tags of several items, [{ id, tags }]: each normalised in turn as by updateGifTags, then
  // all written into the list at once and saved once. A bulk edit of 100 items in a large library
  // would otherwise re-derive the views and write the whole library 100 times.
  async function updateManyGifTags(edits) {
    // The normalisations are asked for at once and taken in order: one round trip to the native
    // side each, one after the other, cost 2 to 3 s for 100 items on a loaded machine.
    const asked = edits.map(({ id, tags }) => normalisedTags(id, tags));
    const results = new Map();
    for (const [i, { id }] of edits.entries()) {
      const result = await asked[i];
      if (result !== null) results.set(id, result);
    }
    if (results.size === 0) return;
    // The first item of each id, as a single edit finds it; the items may have been replaced
    // meanwhile.
    gifs.value = gifs.value.map((item) => {
      if (!results.has(item.id)) return item;
      const tags = results.get(item.id);
      results.delete(item.id);
      return changedItem(item, { tags });
    });
    sync();
    await saveSnapshot();
  }

  async function removeTag(tag) {
    const t = normalizeTag(tag);
    if (isReservedTag(t)) return;
    gifs.value = gifs.value.map((item) =>
      item.tags.some((x) => normalizeTag(x) === t)
        ? changedItem(item, { tags: item.tags.filter((x) => normalizeTag(x) !== t) })
        : item,
    );
    const colors = {};
    for (const [key, value] of Object.entries(tagColors.value)) {
      if (normalizeTag(key) !== t) colors[key] = value;
    }
    tagColors.value = colors;
    if (working) working.tag_colors = colors;
    sync();
    await saveSnapshot();
    capture('settings_updated', {
      source: 'tag_management',
      changed_keys: 'removed_tag',
      changed_count: 1,
    });
  }

  async function copyToClipboard(item) {
    try {
      const answer = fromWireItem(await invoke('copy_to_clipboard', { item: toWireItem(item) }));
      replaceItem(answer);
      sync();
      await saveSnapshot();
      capture('gif_copied', {
        source: 'library',
        batch_size: 1,
        usage_count: answer.usageCount,
        has_tags: answer.tags.length > 0,
        is_sticker: answer.isSticker === true,
      });
      return answer;
    } catch (error) {
      fail('Failed to copy to clipboard:', 'store_copy_to_clipboard', error);
      throw error;
    }
  }

  async function copyMultipleToClipboard(items) {
    try {
      const answered = await invoke('copy_multiple_to_clipboard', {
        items: items.map((item) => toWireItem(toRaw(item))),
      });
      const copied = (answered ?? []).map(fromWireItem);
      for (const item of copied) replaceItem(item);
      sync();
      await saveSnapshot();
      capture('gif_copied', { source: 'library', batch_size: copied.length, is_batch: true });
      return copied;
    } catch (error) {
      fail(
        'Failed to copy multiple items to clipboard:',
        'store_copy_multiple_to_clipboard',
        error,
      );
      throw error;
    }
  }

  async function deleteGif(item) {
    const id = item.id;
    deletingGifIds.value.add(id);
    try {
      await invoke('delete_gif', { item: toWireItem(toRaw(item)) });
    } catch (error) {
      deletingGifIds.value.delete(id);
      fail('Failed to delete GIF:', 'store_delete_gif', error);
      throw error;
    }
    // Leaves the view time to play its removal animation.
    await new Promise((resolve) => setTimeout(resolve, DELETE_SETTLE_MS));
    gifs.value = gifs.value.filter((g) => g.id !== id);
    deletingGifIds.value.delete(id);
    if (selectedGifId.value === id) selectedGifId.value = null;
    await loadSnapshot();
    return true;
  }

  async function deleteDuplicateGifs(ids) {
    const result = await invoke('delete_duplicate_gifs', { ids });
    const deleted = new Set(result?.deleted_ids ?? []);
    if (deleted.size > 0) {
      gifs.value = gifs.value.filter((g) => !deleted.has(g.id));
      sync();
      if (deleted.has(selectedGifId.value)) selectedGifId.value = null;
    }
    return result;
  }

  async function renameFolderDisplayName(folderId, newName) {
    try {
      await invoke('rename_folder_display_name', { folderId, newName });
      if (working?.indexed_folders.some((f) => f.id === folderId)) {
        changeFolders([folderId], () => ({ displayName: newName }));
        await saveSnapshot();
      }
    } catch (error) {
      fail('Failed to rename folder:', 'store_rename_folder_display_name', error);
      throw error;
    }
  }

  // ---- updates ----
  async function checkForUpdate(consoleText) {
    try {
      const info = await invoke('check_for_updates');
      updateAvailable.value = info?.version ?? null;
      return info ?? null;
    } catch (error) {
      console.error(consoleText, error);
      updateAvailable.value = null;
      return null;
    }
  }

  async function refreshUpdateAvailability() {
    if (updateCheckRunning) return;
    updateCheckRunning = true;
    try {
      await checkForUpdate('Failed to check for updates:');
    } finally {
      updateCheckRunning = false;
    }
  }

  async function runStartupUpdateCheck() {
    if (updateCheckRunning) return;
    updateCheckRunning = true;
    try {
      const info = await checkForUpdate('Failed to check for updates on startup:');
      if (!info || appSettings.value.update_mode !== 'Automatic') return;
      const t = services.translate;
      notify({
        type: 'success',
        title: t('settings.notifications.updateFoundTitle'),
        message: t('settings.notifications.updateFoundMessage', { version: info.version }),
        duration: 5000,
      });
      try {
        await invoke('install_update');
        notify({
          type: 'success',
          title: t('settings.notifications.updateInstalledTitle'),
          message: t('settings.notifications.updateInstalledMessage'),
          duration: 5000,
        });
      } catch (error) {
        console.error('Failed to install update automatically on startup:', error);
        notify({
          type: 'error',
          title: t('settings.notifications.automaticUpdateFailedTitle'),
          message:
            error instanceof Error ? error.message : 'Failed to install update automatically',
          duration: 5000,
        });
      }
    } finally {
      updateCheckRunning = false;
    }
  }

  // ---- indexing runs and GIPHY results ----
  const core = {
    gifs,
    indexedFolders,
    appSettings,
    hasWorkingSnapshot,
    withItem,
    sync,
    changeFolders,
    saveSnapshot,
    underWay,
    ensureSnapshotListener,
    fail,
    capture,
    notify,
  };
  const indexing = createIndexing(core);
  const external = createExternal(core);

  return {
    libraryIndex,
    gifs,
    indexedFolders,
    tagColors,
    appSettings,
    searchQuery,
    mediaTypeFilter,
    sortOption,
    tagSortPreference,
    selectedGifId,
    autoplayEnabled,
    deletingGifIds,
    updateAvailable,
    ...indexing.state,
    ...external.state,

    filteredGifs,
    selectedGif,
    viewMode,
    listViewVisibleColumnKeys,
    ...external.getters,

    loadSnapshot,
    saveSnapshot,
    saveAfterEdits,
    deferEdit,
    updateAppSettings,
    search,
    selectGif,
    setSortOption,
    setTagSortPreference,
    setTagColor,
    addFolder,
    removeFolder,
    setSticker: underWay(setSticker),
    updateGifTags: underWay(updateGifTags),
    updateManyGifTags: underWay(updateManyGifTags),
    editGif,
    removeTag,
    copyToClipboard: underWay(copyToClipboard),
    copyMultipleToClipboard: underWay(copyMultipleToClipboard),
    deleteGif: underWay(deleteGif),
    deleteDuplicateGifs: underWay(deleteDuplicateGifs),
    renameFolderDisplayName: underWay(renameFolderDisplayName),
    refreshUpdateAvailability,
    runStartupUpdateCheck,
    ...indexing.actions,
    ...external.actions,
    openDialog,
    saveDialog,
  };
});

export const useGifLibraryStore = useGifStore;
