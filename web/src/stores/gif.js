// The library store: the main window's façade of the library and the interface's own state built
// on it. Views read its state and change the library through its actions, which keep the names,
// answers and errors the views know; every change of the library goes through the library's one
// writer (libraryWriter.js), which runs it in the library's order, takes native answers through
// the one merge and saves. Command failures reject with the command's error text.
//
// Who writes what:
//   the library (gifs, indexedFolders, tagColors, appSettings, sortOption, tagSortPreference,
//   autoplayEnabled, the view preferences behind viewMode and listViewVisibleColumnKeys) and
//   saveFailure
//                     the writer, through the actions here and in gifItems.js, gifIndexing.js
//                     and gifExternal.js; views write appSettings directly once (the settings overlay
//                     merges the settings it has saved, settingsRecord.js)
//   searchQuery       search(), the first load (cleared) and the views (navigation.js,
//                     librarySearch.js)
//   mediaTypeFilter   the library view (GifLibraryView.vue); written to local storage on every
//                     change
//   selectedGifId     selectGif() and the deletions; cleared whenever the item leaves filteredGifs
//   deletingGifIds    deleteGif() alone (gifItems.js)
//   updateAvailable   the update checks (gifUpdates.js) and the settings' update panel
//                     (views/settings/updates.js)
//   isIndexing, indexingMode, indexingProgress
//                     the indexing runs and their progress events (gifIndexing.js)
//   externalMode, externalQuery, externalContentType, externalResults, externalNextPageToken,
//   externalLoading, externalError, giphyDefaultKeyRateLimited, highlightedTag
//                     the GIPHY actions (gifExternal.js); the views set externalMode,
//                     externalQuery and giphyDefaultKeyRateLimited
//   libraryIndex      what is derived from the items: search texts, scan facts, orders, the
//                     name-order worker, the last answer, the sidebar's counts and tag list, the
//                     list view's row orders (libraryIndex.js lists each with its rule)
//   snapshotListener  the `snapshot_updated` listener exists
//
//   getters   filteredGifs, selectedGif, visibleExternalResults, viewMode and
//             listViewVisibleColumnKeys (both writable; setting saves)
//   library   loadSnapshot, saveSnapshot, saveAfterEdits, deferEdit, inLibraryOrder,
//             importLibrary, updateAppSettings, search, selectGif, setSortOption,
//             setTagSortPreference, setTagColor, addFolder, removeFolder,
//             renameFolderDisplayName, openDialog, saveDialog
//   items     editGif, setSticker, updateGifTags, updateManyGifTags, removeTag, copyToClipboard,
//             copyMultipleToClipboard, deleteGif, deleteDuplicateGifs (gifItems.js)
//   updates   refreshUpdateAvailability, runStartupUpdateCheck (gifUpdates.js)
//   indexing  (gifIndexing.js) scanNewFolders, syncIndexIfNewGifs, indexUnindexedFiles,
//             reindexAllFolders, reindexDerivedData, updateFolderScanTimestamps, cancelIndexing,
//             addAllIndexedStickers
//   GIPHY     (gifExternal.js) setExternalContentType, searchExternal, loadExternalTrending,
//             loadMoreExternal, copyExternal, importExternal

import { defineStore } from 'pinia';
import { computed, markRaw, ref, toRaw, watch } from 'vue';
import { invoke, listen, openDialog, saveDialog } from '../platform/page.js';
import { createLibraryIndex } from './libraryIndex.js';
import { createLibraryWriter } from './libraryWriter.js';
import { services } from './gifServices.js';
import { readMediaTypeFilter, writeMediaTypeFilter } from '../services/storage.js';
import { afterNextFrame } from '../services/frames.js';
import { createIndexing } from './gifIndexing.js';
import { createExternal } from './gifExternal.js';
import { createUpdates } from './gifUpdates.js';
import { createItems } from './gifItems.js';
import { LIBRARY_DEFAULT, preferenceOf } from './viewPreferences.js';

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

// The view key of the current view: every load sets the snapshot's filter mode to "All", and
// nothing changes it.
const VIEW_KEY = 'All';

const plain = (value) => JSON.parse(JSON.stringify(value));

export const useGifStore = defineStore('gif', () => {
  // ---- reporting ----
  function fail(consoleText, source, error, extra) {
    console.error(consoleText, error);
    if (source) services.captureRendererError(source, error, extra);
  }

  const capture = (name, properties) => services.captureEvent(name, properties);
  const notify = (record) => services.notify(record);

  // ---- the interface's own state ----
  const searchQuery = ref('');
  const mediaTypeFilter = ref(readMediaTypeFilter());
  const selectedGifId = ref(null);
  let snapshotListener = false;
  // Raw: the views reach it through the store, which would otherwise wrap it in a proxy.
  const libraryIndex = markRaw(createLibraryIndex());

  watch(mediaTypeFilter, (value) => writeMediaTypeFilter(value), { flush: 'sync' });

  // ---- the library, through its writer ----
  const writer = createLibraryWriter({ query: () => searchQuery.value, fail });
  const { gifs, indexedFolders, tagColors, appSettings } = writer.state;
  const { sortOption } = writer.state;
  const { change, set } = writer;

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

  // The current view's preference record, made from the library default when it has none.
  function ownPreference() {
    const prefs = writer.viewPreferences;
    if (!prefs[VIEW_KEY]) {
      const base = prefs[LIBRARY_DEFAULT];
      prefs[VIEW_KEY] = { viewMode: base.viewMode, listColumns: [...base.listColumns] };
    }
    return prefs[VIEW_KEY];
  }

  const viewMode = computed({
    get: () => preferenceOf(writer.viewPreferences, VIEW_KEY).viewMode,
    set: (mode) => {
      change({ edit: () => (ownPreference().viewMode = mode) }).catch(() => {});
    },
  });

  const listViewVisibleColumnKeys = computed({
    get: () => preferenceOf(writer.viewPreferences, VIEW_KEY).listColumns,
    set: (columns) => {
      change({ edit: () => (ownPreference().listColumns = [...columns]) }).catch(() => {});
    },
  });

  // ---- loading and saving ----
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

  // Loads the library the native side holds (libraryWriter.js). The stored query is never
  // applied: a fresh page starts unfiltered, a reload keeps what the user types.
  let firstLoad = true;
  async function loadSnapshot() {
    ensureSnapshotListener();
    if (!(await writer.load())) return;
    if (firstLoad) searchQuery.value = '';
    firstLoad = false;
    // What the first screen does not need waits for it: the save's texts, the name order and the
    // search texts are each made in slices of their own.
    afterNextFrame({ afterQueued: true }).then(() => {
      writer.offerItems();
      libraryIndex.prepareNameOrder(gifs.value);
      libraryIndex.prepareSearchTexts(gifs.value);
    });
  }

  const saveSnapshot = () => writer.save();
  const importLibrary = (filePath, replace) => writer.importLibrary(filePath, replace);

  // Runs `task` (which calls a native command that changes or reads the library and takes its
  // answer) in the library's order, for the views that call such a command themselves.
  const inLibraryOrder = (task) => change({ run: () => task(), save: false });

  // An edit a view sends after a pause (`send` answers a promise): until it is sent, the close's
  // save sends it first. Answers a function to call once the view has sent it itself.
  const deferEdit = (send) => writer.later(send);

  // The save of a close: every change asked for has ended, then the whole library is saved.
  const saveAfterEdits = () => writer.drain();

  // ---- settings ----
  async function updateAppSettings(partial) {
    try {
      await change({
        edit: () => set({ settings: { ...appSettings.value, ...partial } }),
        run: () => invoke('update_app_settings', { settings: plain(appSettings.value) }),
        save: false,
      });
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

  const setSortOption = (option) => change({ edit: () => set({ sortOption: option }) });

  const setTagSortPreference = (value) => change({ edit: () => set({ tagSort: value }) });

  const setTagColor = (tag, value) =>
    change({ edit: () => set({ tagColors: { ...tagColors.value, [tag]: value } }) });

  // ---- folders ----
  // A folder the user picked, at the end of the list; saves.
  const addFolder = (folder) =>
    change({ edit: () => set({ folders: [...indexedFolders.value, folder] }) });

  // The folder and every item inside it leave the library; the view saves.
  function removeFolder(folderId) {
    const folder = indexedFolders.value.find((f) => f.id === folderId);
    if (!folder) return;
    const prefix = `${folder.path.replace(/\/+$/, '')}/`;
    change({
      edit: () =>
        set({
          folders: indexedFolders.value.filter((f) => f.id !== folderId),
          gifs: gifs.value.filter((item) => !item.filePath.startsWith(prefix)),
        }),
      save: false,
    });
  }

  async function renameFolderDisplayName(folderId, newName) {
    try {
      await change({
        run: async ({ base, take }) => {
          await invoke('rename_folder_display_name', { folderId, newName });
          if (!indexedFolders.value.some((f) => f.id === folderId)) return false;
          take({
            folders: base.folders.map((f) =>
              f.id === folderId ? { ...toRaw(f), displayName: newName } : f,
            ),
          });
          return true;
        },
        save: (renamed) => renamed,
      });
    } catch (error) {
      fail('Failed to rename folder:', 'store_rename_folder_display_name', error);
      throw error;
    }
  }
  // ---- indexing runs and GIPHY results ----
  const report = { fail, capture, notify };
  const items = createItems({ writer, report, selectedGifId, reload: loadSnapshot });
  const indexing = createIndexing({ writer, report, ensureSnapshotListener });
  const updates = createUpdates({ updateMode: () => appSettings.value.update_mode, notify });
  const external = createExternal({
    giphyKey: () => appSettings.value.giphy_api_key,
    addImported: items.addImported,
    report,
  });

  return {
    libraryIndex,
    ...writer.state,
    searchQuery,
    mediaTypeFilter,
    selectedGifId,
    ...items.state,
    ...updates.state,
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
    renameFolderDisplayName,
    ...items.actions,
    ...updates.actions,
    ...indexing.actions,
    ...external.actions,
    openDialog,
    saveDialog,
  };
});

export const useGifLibraryStore = useGifStore;
