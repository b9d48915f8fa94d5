// Indexing runs of the library store: the native indexing commands, the progress events they send,
// and taking their answers into the library.
//
// Owns isIndexing, indexingMode and indexingProgress with the run's number and its two
// listeners, written only here (by the runs and their progress events).
//
// The passes that only read files (scans, the pass over items not yet indexed) run beside the
// user's edits; their answers are taken through the writer's merge in the library's order when they
// come. The commands that change the library on the native side (the scan times, the full
// re-index, the derived data, the stickers in bulk) take their turn in the library's order, and
// what the user changed while they ran is kept (libraryWriter.js, libraryMerge.js).

import { ref, toRaw } from 'vue';
import { invoke, listen } from '../platform/page.js';
import { changedItem, toWireFolder, toWireItem } from './wire.js';

const idleProgress = () => ({
  currentCount: 0,
  totalCount: 0,
  currentFolder: '',
  currentFile: null,
});
const plural = (n, word, many) => `${n} ${word}${many ? 's' : ''}`;

/**
 * The toast's text for the library folders a run could not read (their `error` set), or null
 * when every folder was read: "1 folder could not be read: <path>", "N folders could not be
 * read: <path>, <path>".
 */
export function unreadFoldersText(folders) {
  const unread = folders.filter((folder) => folder.error);
  if (unread.length === 0) return null;
  const n = unread.length;
  return `${plural(n, 'folder', n !== 1)} could not be read: ${unread.map((f) => f.path).join(', ')}`;
}

/**
 * The indexing runs over the library's `writer` (libraryWriter.js), reporting through `report`
 * ({ fail, capture, notify }); `ensureSnapshotListener()` makes sure the page follows the native
 * side's own saves (the derived-data run saves on its own).
 */
export function createIndexing({ writer, report, ensureSnapshotListener }) {
  const { gifs, indexedFolders } = writer.state;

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
      report.fail(consoleText, source, error);
      throw error;
    } finally {
      if (run === currentRun) {
        isIndexing.value = false;
        if (keepListeners) indexingProgress.value = idleProgress();
        else dropListeners();
      }
    }
  }

  // The items as sent to a command: the library's items then, the base its answer is merged on.
  function sentItems() {
    const items = toRaw(gifs.value);
    return { base: items, wire: items.map((item) => toWireItem(toRaw(item))) };
  }

  // Takes a run's answered items (native records: the items sent, with the run's changes, and the
  // files it found) into the library, asked for when the items were `sent`; answers the number of
  // items it added (libraryMerge.js says which found files are taken).
  async function takeRun(sent, answered, save) {
    return writer.change({
      run: ({ base, take }) => {
        const before = new Set(base.gifs.map((item) => item.id));
        const merged = take({ gifs: answered }, { base: { ...base, gifs: sent.base }, run: true });
        return merged.gifs.reduce((n, item) => n + (before.has(item.id) ? 0 : 1), 0);
      },
      save,
    });
  }

  const allFolderIds = () => indexedFolders.value.map((f) => f.id);
  const countUnindexed = () =>
    toRaw(gifs.value).reduce((n, item) => n + (item.indexed === false ? 1 : 0), 0);

  function captureCompleted(operation, extra = {}) {
    report.capture('library_index_completed', {
      operation,
      folder_count: indexedFolders.value.length,
      gif_count: gifs.value.length,
      added_count: 0,
      updated_count: 0,
      ...extra,
    });
  }

  // The folders' scan time as the native side has just set it, taken into `base`'s folders: the
  // current time, which the page's next save writes too. `saved`: the native side has written it.
  function scannedNow(base, take, folderIds, saved = false) {
    const now = new Date().toISOString();
    const wanted = new Set(folderIds);
    take(
      {
        folders: base.folders.map((folder) =>
          wanted.has(folder.id) ? { ...toRaw(folder), lastScan: now } : folder,
        ),
      },
      { saved },
    );
  }

  // Of `folderIds`, those the run read: a folder whose `error` is set was not scanned, so its
  // scan time stays as it was.
  const readFolderIds = (folders, folderIds) => {
    const unread = new Set(folders.filter((folder) => folder.error).map((folder) => folder.id));
    return folderIds.filter((id) => !unread.has(id));
  };

  // Sets the scan time of the folders the run read on the native side (which saves it) and takes
  // it; with `save`, the library is saved after. The run's folder errors are the page's by then:
  // the native side reports them before it answers, and the reload they cause comes first in the
  // library's order.
  async function stampFolders(folderIds, save) {
    try {
      await writer.change({
        run: async ({ base, take }) => {
          const read = readFolderIds(base.folders, folderIds);
          if (read.length === 0) return;
          await invoke('update_folder_scan_timestamps', { folderIds: read });
          scannedNow(base, take, read);
        },
        save: false,
      });
    } catch (error) {
      console.error('Failed to update folder scan timestamps:', error);
    }
    if (save) await writer.change({ save: true });
  }

  const updateFolderScanTimestamps = (folderIds) => stampFolders(folderIds, false);

  async function scanNewFolders(folders) {
    if (!writer.isLoaded() || isIndexing.value) return;
    const failure = ['Failed to scan new folders:', 'store_scan_new_folders'];
    await indexingRun('index', ...failure, async () => {
      const sent = sentItems();
      const result = await invoke('scan_new_folders', {
        newFolders: folders.map((f) => toWireFolder(toRaw(f))),
        existingItems: sent.wire,
      });
      // The scan lists every file of the new folders, also those the library holds already (a
      // folder inside a library folder, or one around it): only files not yet in it are taken.
      const a = Array.isArray(result?.items) ? await takeRun(sent, result.items, false) : 0;
      await stampFolders(
        folders.map((f) => f.id),
        true,
      );

      const u = countUnindexed();
      if (u > 0) {
        report.notify({
          type: 'info',
          title: 'Indexing new GIFs',
          message: 'Generating previews and metadata...',
          duration: 2500,
        });
        const again = sentItems();
        const indexed = await invoke('index_unindexed_files', { items: again.wire });
        await takeRun(again, Array.isArray(indexed) ? indexed : again.base, true);
        report.notify({
          type: 'success',
          title: 'Indexing complete',
          message: `Indexed ${plural(u, 'GIF', u !== 1)}`,
          duration: 3000,
        });
      }
      if (a > 0) {
        report.notify({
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
    if (!writer.isLoaded() || isIndexing.value) return 0;
    const failure = ['Failed to sync index:', 'store_sync_index_if_new_gifs'];
    return indexingRun('sync', ...failure, async () => {
      const sent = sentItems();
      const result = await invoke('index_new_gifs_only', {
        folders: toRaw(indexedFolders.value).map((f) => toWireFolder(toRaw(f))),
        existingItems: sent.wire,
      });
      // A file moved or renamed under the library comes back among `added` with its old id, so
      // that its new place is taken; it is no new GIF, so the count leaves it out.
      const listed = result?.changes?.added?.length ?? 0;
      if (listed === 0) return 0;
      const a = Math.max(0, listed - (result?.changes?.moved?.length ?? 0));
      if (Array.isArray(result?.items)) await takeRun(sent, result.items, false);
      await stampFolders(allFolderIds(), true);
      captureCompleted('index_new_gifs_only', { added_count: a });
      return a;
    });
  }

  async function indexUnindexedFiles() {
    if (!writer.isLoaded()) return;
    const u = countUnindexed();
    if (u === 0 || isIndexing.value) return;
    const failure = ['Failed to index unindexed files:', 'store_index_unindexed_files'];
    await indexingRun('index', ...failure, async () => {
      const sent = sentItems();
      const answered = await invoke('index_unindexed_files', { items: sent.wire });
      await takeRun(sent, Array.isArray(answered) ? answered : sent.base, true);
      captureCompleted('index_unindexed_files', { updated_count: u });
    });
  }

  async function reindexAllFolders() {
    if (!writer.isLoaded()) return;
    // An error object, so that views show its message as they do for the interface's own errors.
    if (indexedFolders.value.length === 0) throw new Error('No folders to reindex');
    if (isIndexing.value) return;
    await indexingRun(
      'index',
      'Failed to reindex all folders:',
      'store_reindex_all_folders',
      async () => {
        await writer.change({
          run: async ({ base, take }) => {
            const answered = (await invoke('reindex_all_folders')) ?? [];
            // The command has saved the library it answers, with every folder's scan time set:
            // the save after must not write the old ones back over it.
            take({ gifs: answered }, { run: true, saved: true });
            // A folder it could not read keeps its scan time: one already known is left out here,
            // and one it has just found is set back by the reload its report causes, which takes
            // the file's folders as the file is known to hold the times set here.
            scannedNow(base, take, readFolderIds(base.folders, allFolderIds()), true);
          },
        });
        captureCompleted('reindex_all_folders');
        // The native side records a folder it could not read and tells the page, which reloads:
        // the folders' errors are the page's once the order has drained.
        await writer.change({ run: () => {}, save: false });
        const n = gifs.value.length;
        const unread = unreadFoldersText(indexedFolders.value);
        report.notify({
          type: 'success',
          title: 'Reindex Complete',
          message: `Found ${plural(n, 'GIF', n !== 1)}${unread ? `. ${unread}` : ''}`,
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
    ensureSnapshotListener();
    await indexingRun(
      'index',
      'Failed to reindex derived data:',
      'store_reindex_derived_data',
      async () => {
        await writer.change({
          run: async ({ base, take }) => {
            const answered = await invoke('reindex_gif_derived_data', {
              options: {
                preview_images: !!previewImages,
                sticker_suggestions: !!stickerSuggestions,
              },
            });
            // With no items before, the answer is not taken.
            if (base.gifs.length === 0 || !Array.isArray(answered)) return false;
            take({ gifs: answered }, { run: true, saved: true });
            return true;
          },
          save: (taken) => taken,
        });
        const parts = [];
        if (previewImages) parts.push('preview images');
        if (stickerSuggestions) parts.push('sticker suggestions');
        report.notify({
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
      report.fail('Failed to cancel indexing:', 'store_cancel_indexing', error);
    }
  }

  async function addAllIndexedStickers() {
    try {
      const count = await writer.change({
        run: async ({ base, take }) => {
          const marked = await invoke('add_all_indexed_stickers');
          if (marked > 0) {
            take({
              gifs: base.gifs.map((item) =>
                item.hasTransparency === true && !item.isSticker
                  ? changedItem(item, { isSticker: true })
                  : item,
              ),
            });
          }
          return marked;
        },
        save: (marked) => marked > 0,
      });
      report.capture('library_index_completed', {
        operation: 'add_all_indexed_stickers',
        gif_count: gifs.value.length,
        added_count: count,
      });
      return count;
    } catch (error) {
      report.fail('Failed to add all indexed stickers:', 'store_add_all_indexed_stickers', error);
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
      addAllIndexedStickers,
    },
  };
}
