// The library store: the main window's only working copy of the library and of the interface
// state built on it. Views read its state and change the library through its actions; the actions
// call the native commands and write the whole working copy back with `save_snapshot`. Command
// failures reject with the command's error text.
//
// The page and the native side both write the library file, so they take turns on one ordered
// path (libraryOrder.js): the page's saves, every native command that changes the library and
// every read the page takes its state from (a reload) go through it one at a time, in the order
// asked for. A native change's answer is taken into the working copy before the next save is
// built; what the page changed while a command or a reload was under way is kept, by id and field
// (gifMerge.js).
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
//   loaded            a load has ended (the working snapshot exists; a failed load leaves the
//                     state as it was, an empty library at first); the actions that need the
//                     library do nothing before
//   viewPreferences   per view key, its view mode and list columns (viewPreferences.js); the
//                     current view key is always "All": every load sets the snapshot's
//                     filter_mode to it and nothing changes it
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
//   order             the library's ordered path (libraryOrder.js): saves, native changes and
//                     reloads; saves go through the save call (platform/partsCall.js), which keeps
//                     what the shell holds of the last save
//   saveFailure       the error text of the page's last save when it failed, null once one has
//                     succeeded; written by writeSnapshot alone (save_snapshot's outcome), shown by
//                     the main window until then
//   fileState         the library state the file is known to hold, as the page's own objects:
//                     what the last successful save wrote, or what the last load read. What the
//                     page changed since is in no file yet, whenever it was made, so a reload
//                     keeps it
//
//   getters   filteredGifs, selectedGif, visibleExternalResults, viewMode and
//             listViewVisibleColumnKeys (both writable; setting saves)
//   library   loadSnapshot, saveSnapshot, saveAfterEdits, deferEdit, inLibraryOrder,
//             importLibrary, updateAppSettings, search,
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
import { errorText, invoke, listen, openDialog, saveDialog } from '../platform/page.js';
import { createPartsCall } from '../platform/partsCall.js';
import { createLibraryIndex } from './libraryIndex.js';
import { takeFoldersSince, takeItemsSince } from './gifMerge.js';
import { createLibraryOrder } from './libraryOrder.js';
import { services } from './gifServices.js';
import { readMediaTypeFilter, writeMediaTypeFilter } from '../services/storage.js';
import { afterNextFrame } from '../services/frames.js';
import { createIndexing } from './gifIndexing.js';
import { createExternal } from './gifExternal.js';
import {
  changedItem,
  defaultAppSettings,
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

// The view key of the current view: every load sets the snapshot's filter mode to "All", and
// nothing changes it.
const VIEW_KEY = 'All';

const normalizeTag = (tag) => String(tag).trim().toLowerCase();

// Items from which making a save costs the page's thread half a frame or more, so that the save
// waits for the change to be painted first: where the page builds the whole text itself, and where
// the worker takes the parts (about 0.2 µs an item: 8 ms at 40,000 items, measured in the window).
const LARGE_LIBRARY = 5000;
const LARGE_LIBRARY_IN_PARTS = 40000;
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
  const saveFailure = ref(null);

  // ---- internal state (see the top) ----
  let loaded = false;
  // A failed load leaves an empty library in memory, and writing that back would wipe the user's
  // file.
  let loadSucceeded = false;
  let snapshotListener = false;
  let updateCheckRunning = false;
  let fileState = null;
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

  function ownPreference() {
    const key = VIEW_KEY;
    if (!viewPreferences[key]) {
      const base = viewPreferences[LIBRARY_DEFAULT];
      viewPreferences[key] = { viewMode: base.viewMode, listColumns: [...base.listColumns] };
    }
    return viewPreferences[key];
  }

  const viewMode = computed({
    get: () => preferenceOf(viewPreferences, VIEW_KEY).viewMode,
    set: (mode) => {
      ownPreference().viewMode = mode;
      saveSnapshot().catch(() => {});
    },
  });

  const listViewVisibleColumnKeys = computed({
    get: () => preferenceOf(viewPreferences, VIEW_KEY).listColumns,
    set: (columns) => {
      ownPreference().listColumns = [...columns];
      saveSnapshot().catch(() => {});
    },
  });

  // ---- the working snapshot ----
  const hasWorkingSnapshot = () => loaded;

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

  // The library state as the page holds it, which a reload compares with what the file held.
  function libraryState() {
    return {
      gifs: toRaw(gifs.value),
      folders: toRaw(indexedFolders.value),
      tagColors: toRaw(tagColors.value),
      sortOption: sortOption.value,
      autoplay: autoplayEnabled.value,
      tagSort: tagSortPreference.value,
      settings: toRaw(appSettings.value),
      prefs: JSON.stringify(viewPreferences),
    };
  }

  // The loaded settings over the current ones (a missing skin tone keeps the current one): `file`,
  // as the page would hold them without changes of its own, and `taken`, where each setting the
  // page changed since `was` keeps the page's value.
  function settingsAfterLoad(loadedSettings, was) {
    const current = toRaw(appSettings.value);
    const file = { ...current, ...loadedSettings };
    if (loadedSettings.emoji_skin_tone == null) file.emoji_skin_tone = current.emoji_skin_tone;
    const taken = { ...file };
    if (current !== was) {
      for (const key of Object.keys(current)) {
        if (current[key] !== was[key]) taken[key] = current[key];
      }
    }
    return { file, taken };
  }

  // Takes the library the native side answered (a load, an import) into the working copy. What
  // the page changed since the file was last known to it (fileState) is kept: the file lacks it,
  // and the saves that carry it come later. Answers the state the file holds now, as the page's
  // own objects where it holds the same.
  function takeLoaded(snap) {
    const was = fileState ?? libraryState();
    const loadedGifs = snap.gifs ?? [];
    const nowGifs = toRaw(gifs.value);
    const takenGifs = takeItemsSince(was.gifs, nowGifs, loadedGifs);
    gifs.value = takenGifs;
    const loadedFolders = snap.indexed_folders ?? [];
    const nowFolders = toRaw(indexedFolders.value);
    indexedFolders.value = takeFoldersSince(was.folders, nowFolders, loadedFolders);
    const file = {
      gifs: nowGifs === was.gifs ? takenGifs : takeItemsSince(was.gifs, was.gifs, loadedGifs),
      folders:
        nowFolders === was.folders
          ? toRaw(indexedFolders.value)
          : takeFoldersSince(was.folders, was.folders, loadedFolders),
      tagColors: snap.tag_colors ?? {},
      sortOption: toSortOption(snap.sort_preference),
      autoplay: snap.autoplay_enabled ?? true,
      tagSort: snap.tag_sort_preference || 'name',
    };
    if (toRaw(tagColors.value) === was.tagColors) tagColors.value = file.tagColors;
    if (sortOption.value === was.sortOption) sortOption.value = file.sortOption;
    if (autoplayEnabled.value === was.autoplay) autoplayEnabled.value = file.autoplay;
    if (tagSortPreference.value === was.tagSort) tagSortPreference.value = file.tagSort;
    const prefs = readViewPreferences(
      toRaw(viewPreferences),
      snap.view_mode,
      snap.view_preferences,
    );
    file.prefs = JSON.stringify(prefs);
    if (JSON.stringify(viewPreferences) === was.prefs) Object.assign(viewPreferences, prefs);
    const settings = settingsAfterLoad(snap.settings ?? {}, was.settings);
    appSettings.value = settings.taken;
    file.settings = settings.file;
    return file;
  }

  // Loads the library the native side holds, in its turn: after the saves and changes asked for
  // before, so it reads what they wrote; every edit not yet in the file is kept. The stored query
  // is never applied: a fresh page starts unfiltered, a reload keeps what the user types.
  function loadSnapshot() {
    ensureSnapshotListener();
    return order.change(async () => {
      try {
        const snap = (await invoke('load_snapshot')) ?? {};
        fileState = takeLoaded(snap);
        if (!loadSucceeded) searchQuery.value = '';
        loadSucceeded = true;
        saveCall.offer(() => gifs.value);
        afterNextFrame({ afterQueued: true }).then(() => {
          libraryIndex.prepareNameOrder(gifs.value);
          libraryIndex.prepareSearchTexts(gifs.value);
        });
      } catch (error) {
        fail('Failed to load snapshot:', 'store_load_snapshot', error);
      } finally {
        loaded = true;
      }
    });
  }

  function snapshotForSave() {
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
      const state = libraryState();
      await saveCall.send(snapshotParts(snapshotForSave()));
      fileState = state;
      saveFailure.value = null;
    } catch (error) {
      saveFailure.value = errorText(error);
      fail('Failed to save snapshot:', 'store_save_snapshot', error);
      throw error;
    }
  }

  const order = createLibraryOrder({
    write: writeSnapshot,
    large: () => gifs.value.length >= (saveCall.inParts() ? LARGE_LIBRARY_IN_PARTS : LARGE_LIBRARY),
  });

  // Saves the whole working copy (nothing before the first load, nor after a failed one).
  function saveSnapshot() {
    if (!loaded) return Promise.resolve();
    if (!loadSucceeded) {
      console.warn('Library not saved: it has not been loaded successfully yet');
      return Promise.resolve();
    }
    return order.save();
  }

  // Runs `task` (which calls a native command that changes or reads the library and takes its
  // answer) in the library's order: after every save and change asked for before, and before
  // those asked for after. For the views that call such a command themselves.
  const inLibraryOrder = (task) => order.change(task);

  // Imports a library file on the native side, which merges or replaces and saves it, and takes
  // the library it answers in the same turn: a save of the page's must not come between and write
  // the library of before the import over it.
  function importLibrary(filePath, replace) {
    return order.change(async () => {
      const snap = await invoke('import_library', { filePath, replace });
      fileState = takeLoaded(snap ?? {});
    });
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
      await order.change(() =>
        invoke('update_app_settings', { settings: plain(appSettings.value) }),
      );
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
    }
    return saveSnapshot();
  }

  // Marks an item as a sticker (or unmarks it) on the native side, which saves its own snapshot,
  // and then in the working copy. The view that asked reports it and saves (editGif); until the
  // native side has answered the edit is under way, so a close saves it.
  function setSticker(itemId, marking) {
    return order.change(async () => {
      await invoke(marking ? 'mark_as_sticker' : 'unmark_as_sticker', { itemId });
      const item = gifs.value.find((g) => g.id === itemId);
      if (item && item.isSticker !== marking)
        replaceItem(changedItem(item, { isSticker: marking }));
    });
  }

  // ---- folders ----
  // The folder list with the folders of `ids` changed by `change` (new folder records).
  function changeFolders(ids, change) {
    const wanted = new Set(ids);
    indexedFolders.value = indexedFolders.value.map((folder) =>
      wanted.has(folder.id) ? { ...toRaw(folder), ...change(folder) } : folder,
    );
  }

  // A folder the user picked, at the end of the list; saves.
  function addFolder(folder) {
    indexedFolders.value = [...indexedFolders.value, folder];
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
    await saveSnapshot();
    capture('settings_updated', {
      source: 'tag_management',
      changed_keys: 'removed_tag',
      changed_count: 1,
    });
  }

  // The answered usage count on the item as it is now: what the user changed on it meanwhile stays.
  function takeUsageCount(answer) {
    const current = gifs.value.find((g) => g.id === answer.id);
    if (!current) return answer;
    if (current.usageCount === answer.usageCount) return current;
    const counted = changedItem(current, { usageCount: answer.usageCount });
    replaceItem(counted);
    return counted;
  }

  async function copyToClipboard(item) {
    try {
      const answer = await order.change(async () =>
        takeUsageCount(
          fromWireItem(await invoke('copy_to_clipboard', { item: toWireItem(toRaw(item)) })),
        ),
      );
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
      const copied = await order.change(async () => {
        const answered = await invoke('copy_multiple_to_clipboard', {
          items: items.map((item) => toWireItem(toRaw(item))),
        });
        return (answered ?? []).map((wire) => takeUsageCount(fromWireItem(wire)));
      });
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

  // The item leaves the working copy before the next save is built: the save that follows the
  // native deletion must not bring it back. The view plays its removal animation meanwhile.
  async function deleteGif(item) {
    const id = item.id;
    deletingGifIds.value.add(id);
    await order.change(async () => {
      try {
        await invoke('delete_gif', { item: toWireItem(toRaw(item)) });
      } catch (error) {
        deletingGifIds.value.delete(id);
        fail('Failed to delete GIF:', 'store_delete_gif', error);
        throw error;
      }
      await new Promise((resolve) => setTimeout(resolve, DELETE_SETTLE_MS));
      gifs.value = gifs.value.filter((g) => g.id !== id);
      deletingGifIds.value.delete(id);
      if (selectedGifId.value === id) selectedGifId.value = null;
    });
    await loadSnapshot();
    return true;
  }

  function deleteDuplicateGifs(ids) {
    return order.change(async () => {
      const result = await invoke('delete_duplicate_gifs', { ids });
      const deleted = new Set(result?.deleted_ids ?? []);
      if (deleted.size > 0) {
        gifs.value = gifs.value.filter((g) => !deleted.has(g.id));
        if (deleted.has(selectedGifId.value)) selectedGifId.value = null;
      }
      return result;
    });
  }

  async function renameFolderDisplayName(folderId, newName) {
    try {
      const renamed = await order.change(async () => {
        await invoke('rename_folder_display_name', { folderId, newName });
        if (!indexedFolders.value.some((f) => f.id === folderId)) return false;
        changeFolders([folderId], () => ({ displayName: newName }));
        return true;
      });
      if (renamed) await saveSnapshot();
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
    changeFolders,
    saveSnapshot,
    inLibraryOrder,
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
    saveFailure,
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
    inLibraryOrder,
    importLibrary,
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
