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
//                     the writer, through the actions here and in gifIndexing.js and
//                     gifExternal.js; views write appSettings directly once (the settings overlay
//                     merges the settings it has saved, settingsRecord.js)
//   searchQuery       search(), the first load (cleared) and the views (navigation.js,
//                     librarySearch.js)
//   mediaTypeFilter   the library view (GifLibraryView.vue); written to local storage on every
//                     change
//   selectedGifId     selectGif() and the deletions; cleared whenever the item leaves filteredGifs
//   deletingGifIds    deleteGif() alone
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
import { computed, markRaw, ref, toRaw, watch } from 'vue';
import { errorText, invoke, listen, openDialog, saveDialog } from '../platform/page.js';
import { createLibraryIndex } from './libraryIndex.js';
import { createLibraryWriter } from './libraryWriter.js';
import { services } from './gifServices.js';
import { readMediaTypeFilter, writeMediaTypeFilter } from '../services/storage.js';
import { afterNextFrame } from '../services/frames.js';
import { createIndexing } from './gifIndexing.js';
import { createExternal } from './gifExternal.js';
import { createUpdates } from './gifUpdates.js';
import { changedItem, fromWireItem, isMarkerTag, isReservedTag, toWireItem } from './wire.js';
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

const DELETE_SETTLE_MS = 300; // in ms

// The errors of a move to the Trash that did not happen; any other error of `delete_gif` is its
// save's, after the file went to the Trash.
const TRASH_REFUSED =
  /^(GIF not found$|File does not exist: |Path is not a file: |Failed to move file to trash: )/;
// What follows the store's error text in `delete_duplicate_gifs`'s error when only its save failed:
// the answer, as JSON.
const DELETED_BEFORE_FAILED_SAVE = '\nDeleted before the failed save: ';

// The view key of the current view: every load sets the snapshot's filter mode to "All", and
// nothing changes it.
const VIEW_KEY = 'All';

const normalizeTag = (tag) => String(tag).trim().toLowerCase();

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
  const deletingGifIds = ref(new Set());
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
    writer.offerItems();
    afterNextFrame({ afterQueued: true }).then(() => {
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

  // ---- items ----
  const itemOf = (itemId) => gifs.value.find((g) => g.id === itemId);

  // The list with the item of the same id replaced, or added at the front.
  function withItem(list, item) {
    const index = list.findIndex((g) => g.id === item.id);
    const next = list.slice();
    if (index >= 0) next[index] = item;
    else next.unshift(item);
    return next;
  }

  // The list with the items of `changes` (id to fields) changed, the first of each id.
  function withChanges(list, changes) {
    const left = new Map(changes);
    return list.map((item) => {
      if (!left.has(item.id)) return item;
      const fields = left.get(item.id);
      left.delete(item.id);
      return changedItem(item, fields);
    });
  }

  // A changed copy of an item in its place (none when it holds the fields already), and a save; a
  // view's edit of one item. Answers the save (nothing happens for an unknown id).
  function editGif(itemId, fields) {
    const item = itemOf(itemId);
    if (!item) return Promise.resolve();
    return change({
      edit: () => {
        if (Object.entries(fields).some(([field, value]) => item[field] !== value)) {
          set({ gifs: withChanges(gifs.value, [[itemId, fields]]) });
        }
      },
    });
  }

  // Marks an item as a sticker (or unmarks it) on the native side, which saves its own snapshot,
  // and takes the mark. The view that asked reports it and saves (editGif).
  function setSticker(itemId, marking) {
    return change({
      run: async ({ base, take }) => {
        await invoke(marking ? 'mark_as_sticker' : 'unmark_as_sticker', { itemId });
        const item = base.gifs.find((g) => g.id === itemId);
        if (item && item.isSticker !== marking) {
          take({ gifs: withChanges(base.gifs, [[itemId, { isSticker: marking }]]) });
        }
      },
      save: false,
    });
  }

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

  // The tags an item gets for the given list: its marker tags kept, the given ones without marker
  // tags, normalised by the native side (unnormalised when that fails). Null for an unknown id.
  async function normalisedTags(itemId, tags) {
    const item = itemOf(itemId);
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

  function updateGifTags(itemId, tags) {
    return updateManyGifTags([{ id: itemId, tags }]);
  }

  // The tags of several items, [{ id, tags }]: each normalised in turn as by updateGifTags, then
  // all written into the list at once and saved once. A bulk edit of 100 items in a large library
  // would otherwise re-derive the views and write the whole library 100 times.
  function updateManyGifTags(edits) {
    let edited = false;
    return change({
      // The normalisations are asked for at once and taken in order: one round trip to the native
      // side each, one after the other, cost 2 to 3 s for 100 items on a loaded machine.
      prepare: async () => {
        const asked = edits.map(({ id, tags }) => normalisedTags(id, tags));
        const results = [];
        for (const [i, { id }] of edits.entries()) {
          const result = await asked[i];
          if (result !== null) results.push([id, { tags: result }]);
        }
        return results;
      },
      // The items may have been replaced (a reload, an indexing run) while the tags were
      // normalised: the first item of each id now takes them.
      edit: (results) => {
        const known = results.filter(([id]) => itemOf(id));
        if (known.length === 0) return;
        set({ gifs: withChanges(gifs.value, known) });
        edited = true;
      },
      save: () => edited,
    });
  }

  async function removeTag(tag) {
    const t = normalizeTag(tag);
    if (isReservedTag(t)) return;
    await change({
      edit: () => {
        const colors = {};
        for (const [key, value] of Object.entries(tagColors.value)) {
          if (normalizeTag(key) !== t) colors[key] = value;
        }
        set({
          gifs: gifs.value.map((item) =>
            item.tags.some((x) => normalizeTag(x) === t)
              ? changedItem(item, { tags: item.tags.filter((x) => normalizeTag(x) !== t) })
              : item,
          ),
          tagColors: colors,
        });
      },
    });
    capture('settings_updated', {
      source: 'tag_management',
      changed_keys: 'removed_tag',
      changed_count: 1,
    });
  }

  // Copies items on the native side, which counts the copies and saves; each answered item is
  // taken (with what the user changed on it meanwhile), then the library is saved. Answers the
  // items as the library now holds them.
  function copied(base, take, answered) {
    const read = answered.map((wire) => fromWireItem(wire));
    const changes = read.map((item) => [item.id, { usageCount: item.usageCount }]);
    const merged = take({ gifs: withChanges(base.gifs, changes) }).gifs;
    return read.map((item) => merged.find((g) => g.id === item.id) ?? item);
  }

  async function copyToClipboard(item) {
    try {
      const answer = await change({
        run: async ({ base, take }) => {
          const wire = await invoke('copy_to_clipboard', { item: toWireItem(toRaw(item)) });
          return copied(base, take, [wire])[0];
        },
      });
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
      const answered = await change({
        run: async ({ base, take }) => {
          const wire = await invoke('copy_multiple_to_clipboard', {
            items: items.map((item) => toWireItem(toRaw(item))),
          });
          return copied(base, take, wire ?? []);
        },
      });
      capture('gif_copied', { source: 'library', batch_size: answered.length, is_batch: true });
      return answered;
    } catch (error) {
      fail(
        'Failed to copy multiple items to clipboard:',
        'store_copy_multiple_to_clipboard',
        error,
      );
      throw error;
    }
  }

  // Items gone on the native side leave the library and the selection.
  function takeDeleted(base, take, deleted) {
    take({ gifs: base.gifs.filter((g) => !deleted.has(g.id)) });
    if (deleted.has(selectedGifId.value)) selectedGifId.value = null;
  }

  // The item leaves the library before the next save is built: the save that follows the native
  // deletion must not bring it back. The view plays its removal animation meanwhile. When the file
  // went to the Trash and only the native side's save failed (any error but the Trash's own), the
  // deletion stands: the item leaves the page too, the failed save is shown until one succeeds, and
  // the file, which still lists the item, is not read back.
  async function deleteGif(item) {
    const id = item.id;
    deletingGifIds.value.add(id);
    let unsaved = null;
    await change({
      run: async ({ base, take }) => {
        try {
          await invoke('delete_gif', { item: toWireItem(toRaw(item)) });
        } catch (error) {
          if (!TRASH_REFUSED.test(errorText(error))) {
            unsaved = error;
          } else {
            deletingGifIds.value.delete(id);
            fail('Failed to delete GIF:', 'store_delete_gif', error);
            throw error;
          }
        }
        await new Promise((resolve) => setTimeout(resolve, DELETE_SETTLE_MS));
        takeDeleted(base, take, new Set([id]));
        deletingGifIds.value.delete(id);
      },
      save: false, // the native side has saved; the reload reads what it wrote
    });
    if (unsaved) writer.failedSave(unsaved);
    else await loadSnapshot();
    return true;
  }

  // When the files left and only the native side's save failed, its error carries the answer:
  // the deletions stand, as in deleteGif, and the failed save is shown until one succeeds.
  async function deleteDuplicateGifs(ids) {
    let unsaved = null;
    const result = await change({
      run: async ({ base, take }) => {
        let answer;
        try {
          answer = await invoke('delete_duplicate_gifs', { ids });
        } catch (error) {
          const text = errorText(error);
          const at = text.indexOf(DELETED_BEFORE_FAILED_SAVE);
          if (at < 0) throw error;
          answer = JSON.parse(text.slice(at + DELETED_BEFORE_FAILED_SAVE.length));
          unsaved = text.slice(0, at);
        }
        const deleted = new Set(answer?.deleted_ids ?? []);
        if (deleted.size > 0) takeDeleted(base, take, deleted);
        return answer;
      },
      save: false,
    });
    if (unsaved) writer.failedSave(unsaved);
    return result;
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
  const indexing = createIndexing({ writer, report, ensureSnapshotListener });
  const updates = createUpdates({ updateMode: () => appSettings.value.update_mode, notify });
  const external = createExternal({
    giphyKey: () => appSettings.value.giphy_api_key,
    addImported: (task) =>
      change({
        run: async ({ base, take }) => {
          const imported = await task();
          take({ gifs: withItem(base.gifs, imported) });
          return imported;
        },
      }),
    report,
  });

  return {
    libraryIndex,
    ...writer.state,
    searchQuery,
    mediaTypeFilter,
    selectedGifId,
    deletingGifIds,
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
    setSticker,
    updateGifTags,
    updateManyGifTags,
    editGif,
    removeTag,
    copyToClipboard,
    copyMultipleToClipboard,
    deleteGif,
    deleteDuplicateGifs,
    renameFolderDisplayName,
    ...updates.actions,
    ...indexing.actions,
    ...external.actions,
    openDialog,
    saveDialog,
  };
});

export const useGifLibraryStore = useGifStore;
