// Indexing runs of the library store: the native indexing commands, the progress events they send,
// and taking their answers into the library.
//
// Owns isIndexing, indexingMode and indexingProgress with the run's number and its two
// listeners, written only here (by the runs and their progress events).
//
// The passes that only read files (scans, the pass over items not yet indexed) run beside the
// user's edits and are merged by id when they answer. The commands that change the library on the
// native side (the scan times, the full re-index, the derived data, the stickers in bulk) take
// their turn in the library's order (gif.js), and what the user changed while they ran is kept.

import { ref, toRaw } from 'vue';
import { invoke, listen } from '../platform/page.js';
import { carryOverByPath, mergeRunAnswer, takeItemsSince } from './gifMerge.js';
import { changedItem, toWireFolder, toWireItem } from './wire.js';

const idleProgress = () => ({
  currentCount: 0,
  totalCount: 0,
  currentFolder: '',
  currentFile: null,
});
const plural = (n, word, many) => `${n} ${word}${many ? 's' : ''}`;

export function createIndexing(core) {
  const { gifs, indexedFolders } = core;

  const isIndexing = ref(false);
  const indexingMode = ref('index');
  const indexingProgress = ref(idleProgress());

  let unlistenProgress = null;
  let unlistenComplete = null;
  // Number of the run that owns the indexing state. The first `indexing_complete` ends a run's
  // display while its command may still be working, so another run can start; the older run's end
  // must then leave the newer run's state and listeners alone.
  let currentRun = 0;

  function dropListeners() {
    unlistenProgress?.();
    unlistenComplete?.();
    unlistenProgress = null;
    unlistenComplete = null;
  }

  function onProgress(run, p) {
    if (run !== currentRun) return;
    if (!isIndexing.value) isIndexing.value = true;
    indexingProgress.value = {
      currentCount: p?.current_count ?? 0,
      totalCount: p?.total_count ?? 0,
      currentFolder: p?.current_folder ?? '',
      currentFile: p?.current_file ?? null,
    };
  }

  function onComplete(run, p) {
    if (run !== currentRun) return;
    const progress = { ...indexingProgress.value };
    if (p?.current_count != null) progress.currentCount = p.current_count;
    if (p?.total_count != null) progress.totalCount = p.total_count;
    indexingProgress.value = progress;
    isIndexing.value = false;
    dropListeners();
  }

  async function subscribe(run) {
    dropListeners();
    const [progress, complete] = await Promise.allSettled([
      listen('indexing_progress', (e) => onProgress(run, e.payload)),
      listen('indexing_complete', (e) => onComplete(run, e.payload)),
    ]);
    unlistenProgress = progress.value ?? null;
    unlistenComplete = complete.value ?? null;
    const failed = [progress, complete].find((r) => r.status === 'rejected');
    if (failed) {
      dropListeners();
      throw failed.reason;
    }
  }

  // One indexing run: marks it, subscribes before the command, and ends it whatever happens.
  // `keepListeners`: the run's own `indexing_complete` drops the listeners.
  async function indexingRun(mode, consoleText, source, body, keepListeners = false) {
    currentRun += 1;
    const run = currentRun;
    indexingMode.value = mode;
    isIndexing.value = true;
    try {
      await subscribe(run);
      return await body();
    } catch (error) {
      core.fail(consoleText, source, error);
      throw error;
    } finally {
      if (run === currentRun) {
        isIndexing.value = false;
        if (keepListeners) indexingProgress.value = idleProgress();
        else dropListeners();
      }
    }
  }

  // The items as sent to a command, and their ids for merging the answer.
  function sentItems() {
    const items = toRaw(gifs.value);
    return {
      wire: items.map((item) => toWireItem(toRaw(item))),
      ids: new Set(items.map((item) => item.id)),
    };
  }

  function takeAnswer(answered, sentIds) {
    gifs.value = mergeRunAnswer(toRaw(gifs.value), sentIds, answered);
  }

  // Takes a scan's answer (the items sent, then the files found) with only the found files whose
  // path the library does not hold yet, each path once; answers the items added.
  function takeNewPaths(answered, sentIds) {
    const paths = new Set(toRaw(gifs.value).map((item) => item.filePath));
    const kept = [];
    const added = [];
    for (const wire of answered) {
      if (sentIds.has(wire.id)) {
        kept.push(wire);
      } else if (!paths.has(wire.file_path)) {
        paths.add(wire.file_path);
        kept.push(wire);
        added.push(wire);
      }
    }
    takeAnswer(kept, sentIds);
    return added;
  }

  const allFolderIds = () => indexedFolders.value.map((f) => f.id);
  const countUnindexed = () =>
    toRaw(gifs.value).reduce((n, item) => n + (item.indexed === false ? 1 : 0), 0);

  const save = () => core.saveSnapshot();

  // The library after a native run that changed it there (`answered`, native records of every
  // item), asked for when the items were `base`: what the user changed since is kept, and items made
  // afresh keep the tags and usage count of the current item at their path.
  function takeRunLibrary(base, answered) {
    const current = toRaw(gifs.value);
    gifs.value = carryOverByPath(current, takeItemsSince(base, current, answered));
  }

  function captureCompleted(operation, extra = {}) {
    core.capture('library_index_completed', {
      operation,
      folder_count: indexedFolders.value.length,
      gif_count: gifs.value.length,
      added_count: 0,
      updated_count: 0,
      ...extra,
    });
  }

  // The folders' scan time as the native side has just set it: the current time, which the page's
  // next save writes too.
  function scannedNow(folderIds) {
    const now = new Date().toISOString();
    core.changeFolders(folderIds, () => ({ lastScan: now }));
  }

  async function updateFolderScanTimestamps(folderIds) {
    try {
      await core.inLibraryOrder(async () => {
        await invoke('update_folder_scan_timestamps', { folderIds });
        scannedNow(folderIds);
      });
    } catch (error) {
      console.error('Failed to update folder scan timestamps:', error);
    }
  }

  async function scanNewFolders(folders) {
    if (!core.hasWorkingSnapshot() || isIndexing.value) return;
    const failure = ['Failed to scan new folders:', 'store_scan_new_folders'];
    await indexingRun('index', ...failure, async () => {
      const sent = sentItems();
      const result = await invoke('scan_new_folders', {
        newFolders: folders.map((f) => toWireFolder(toRaw(f))),
        existingItems: sent.wire,
      });
      // The scan lists every file of the new folders, also those the library holds already (a
      // folder inside a library folder, or one around it): only files not yet in it are taken.
      const added = Array.isArray(result?.items) ? takeNewPaths(result.items, sent.ids) : [];
      await updateFolderScanTimestamps(folders.map((f) => f.id));
      await save();

      const u = countUnindexed();
      if (u > 0) {
        core.notify({
          type: 'info',
          title: 'Indexing new GIFs',
          message: 'Generating previews and metadata...',
          duration: 2500,
        });
        const again = sentItems();
        const indexed = await invoke('index_unindexed_files', { items: again.wire });
        if (Array.isArray(indexed)) takeAnswer(indexed, again.ids);
        await save();
        core.notify({
          type: 'success',
          title: 'Indexing complete',
          message: `Indexed ${plural(u, 'GIF', u !== 1)}`,
          duration: 3000,
        });
      }
      const a = added.length;
      if (a > 0) {
        core.notify({
          type: 'success',
          title: 'New GIFs indexed',
          message: `Found ${plural(a, 'new GIF', a > 1)}`,
          duration: 3000,
        });
      }
      captureCompleted('scan_new_folders', {
        folder_count: folders.length,
        added_count: a,
        unindexed_count: u,
      });
    });
  }

  async function syncIndexIfNewGifs() {
    if (!core.hasWorkingSnapshot() || isIndexing.value) return 0;
    const failure = ['Failed to sync index:', 'store_sync_index_if_new_gifs'];
    return indexingRun('sync', ...failure, async () => {
      const sent = sentItems();
      const result = await invoke('index_new_gifs_only', {
        folders: toRaw(indexedFolders.value).map((f) => toWireFolder(toRaw(f))),
        existingItems: sent.wire,
      });
      const a = result?.changes?.added?.length ?? 0;
      if (a === 0) return 0;
      if (Array.isArray(result?.items)) takeAnswer(result.items, sent.ids);
      await updateFolderScanTimestamps(allFolderIds());
      await save();
      captureCompleted('index_new_gifs_only', { added_count: a });
      return a;
    });
  }

  async function indexUnindexedFiles() {
    if (!core.hasWorkingSnapshot()) return;
    const u = countUnindexed();
    if (u === 0 || isIndexing.value) return;
    const failure = ['Failed to index unindexed files:', 'store_index_unindexed_files'];
    await indexingRun('index', ...failure, async () => {
      const sent = sentItems();
      const answered = await invoke('index_unindexed_files', { items: sent.wire });
      if (Array.isArray(answered)) takeAnswer(answered, sent.ids);
      await save();
      captureCompleted('index_unindexed_files', { updated_count: u });
    });
  }

  async function reindexAllFolders() {
    if (!core.hasWorkingSnapshot()) return;
    // An error object, so that views show its message as they do for the interface's own errors.
    if (indexedFolders.value.length === 0) throw new Error('No folders to reindex');
    if (isIndexing.value) return;
    await indexingRun(
      'index',
      'Failed to reindex all folders:',
      'store_reindex_all_folders',
      async () => {
        const base = toRaw(gifs.value);
        await core.inLibraryOrder(async () => {
          const answered = (await invoke('reindex_all_folders')) ?? [];
          takeRunLibrary(base, answered);
          // The command has set every folder's scan time; the save below must not write the old
          // ones back over it.
          scannedNow(allFolderIds());
        });
        await save();
        captureCompleted('reindex_all_folders');
        const n = gifs.value.length;
        core.notify({
          type: 'success',
          title: 'Reindex Complete',
          message: `Found ${plural(n, 'GIF', n !== 1)}`,
          duration: 4000,
        });
      },
      true,
    );
    // The rescanned items come without metadata and previews: the pass over items not yet
    // indexed fills them now, as at start-up, rather than at the next start.
    await indexUnindexedFiles();
  }

  async function reindexDerivedData({ previewImages, stickerSuggestions } = {}) {
    if (!previewImages && !stickerSuggestions) return;
    if (isIndexing.value) return;
    core.ensureSnapshotListener();
    await indexingRun(
      'index',
      'Failed to reindex derived data:',
      'store_reindex_derived_data',
      async () => {
        const base = toRaw(gifs.value);
        const taken = await core.inLibraryOrder(async () => {
          const answered = await invoke('reindex_gif_derived_data', {
            options: { preview_images: !!previewImages, sticker_suggestions: !!stickerSuggestions },
          });
          // With no items before, the answer is not taken.
          if (base.length === 0 || !Array.isArray(answered)) return false;
          takeRunLibrary(base, answered);
          return true;
        });
        if (taken) await save();
        const parts = [];
        if (previewImages) parts.push('preview images');
        if (stickerSuggestions) parts.push('sticker suggestions');
        core.notify({
          type: 'success',
          title: 'Reindex Complete',
          message: `Updated ${parts.join(' and ')}`,
          duration: 3500,
        });
        captureCompleted('reindex_derived_data', {
          preview_images: !!previewImages,
          sticker_suggestions: !!stickerSuggestions,
        });
      },
      true,
    );
  }

  async function cancelIndexing() {
    try {
      await invoke('cancel_indexing');
    } catch (error) {
      core.fail('Failed to cancel indexing:', 'store_cancel_indexing', error);
    }
  }

  async function addAllIndexedStickers() {
    try {
      const count = await core.inLibraryOrder(async () => {
        const marked = await invoke('add_all_indexed_stickers');
        if (marked > 0) {
          gifs.value = gifs.value.map((item) =>
            item.hasTransparency === true && !item.isSticker
              ? changedItem(item, { isSticker: true })
              : item,
          );
        }
        return marked;
      });
      if (count > 0) await save();
      core.capture('library_index_completed', {
        operation: 'add_all_indexed_stickers',
        gif_count: gifs.value.length,
        added_count: count,
      });
      return count;
    } catch (error) {
      core.fail('Failed to add all indexed stickers:', 'store_add_all_indexed_stickers', error);
      throw error;
    }
  }

  return {
    state: { isIndexing, indexingMode, indexingProgress },
    actions: {
      scanNewFolders,
      syncIndexIfNewGifs,
      indexUnindexedFiles,
      reindexAllFolders,
      reindexDerivedData,
      updateFolderScanTimestamps,
      cancelIndexing,
      addAllIndexedStickers: core.underWay(addAllIndexedStickers),
    },
  };
}
