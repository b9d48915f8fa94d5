// The one writer of the library on the page. It owns the library's state and what the file is
// known to hold, and every change of the library comes in through `change`: the page's own edit is
// made at once; a native command that changes or reads the library runs in the library's order
// (libraryOrder.js) and its answer is taken through the one merge (libraryMerge.js); the change
// ends with its save, or with none where the command saves the library itself or nothing changed.
// So every save is asked for here, after the change it carries.
//
// State, written only here (views write a few directly, as the store's header says):
//   gifs              the items in library order; a plain list of plain items (reading 100,000
//                     items through proxies costs more than the work done with them), replaced
//                     whole by every change; an item is never changed, a changed copy
//                     (wire.js's changedItem) takes its place
//   indexedFolders    the folders, replaced whole by every change
//   tagColors, appSettings, sortOption, tagSortPreference, autoplayEnabled
//   viewPreferences   per view key, its view mode and list columns (viewPreferences.js)
//   saveFailure       the error text of the last save when it failed, null once one has
//                     succeeded; written by the save, and by failedSave when a native command's
//                     own save failed after its change (a deletion), shown by the main window
//                     until then
//   fileState         the library as the file is known to hold it, as the page's own objects: what
//                     the last successful save wrote, what the last load read, or what a native
//                     command that saved the library answered. What the page changed since is in
//                     no file yet, so a reload keeps it
//   loaded            a load has ended; loadSucceeded: one load has succeeded, and saves are
//                     allowed from then on (a failed load leaves an empty library in memory, and
//                     writing that back would wipe the user's file)
//   order             the library's ordered path: saves, native changes and reloads
//   waiting           the changes whose page edit waits for a round trip that does not touch the
//                     library (a tag normalisation), and the changes a view sends later (a settings
//                     change waits for a pause in typing): a close lets them come in, then lets
//                     the order drain, then saves

import { reactive, ref, shallowRef, toRaw } from 'vue';
import { errorText, invoke } from '../platform/page.js';
import { createPartsCall } from '../platform/partsCall.js';
import { recordReplaced, recordedPositions } from './itemLists.js';
import { createLibraryOrder } from './libraryOrder.js';
import { mergeLibrary } from './libraryMerge.js';
import { defaultAppSettings, itemText, snapshotParts, toSortOption, toWireFolder } from './wire.js';
import {
  initialViewPreferences,
  readViewPreferences,
  snapshotViewMode,
  writeViewPreferences,
} from './viewPreferences.js';

// Items from which making a save costs the page's thread half a frame or more, so that the save
// waits for the change to be painted first: where the page builds the whole text itself, and where
// the worker takes the parts (about 0.2 µs an item: 8 ms at 40,000 items, measured in the window).
const LARGE_LIBRARY = 5000;
const LARGE_LIBRARY_IN_PARTS = 40000;

/** A snapshot's library as an answer to merge (native records; the settings' null skin tone
 * keeps the page's). */
function snapshotAnswer(snap, viewPreferences) {
  const settings = { ...(snap.settings ?? {}) };
  if (settings.emoji_skin_tone == null) delete settings.emoji_skin_tone;
  const prefs = readViewPreferences(toRaw(viewPreferences), snap.view_mode, snap.view_preferences);
  return {
    gifs: snap.gifs ?? [],
    folders: snap.indexed_folders ?? [],
    tagColors: snap.tag_colors ?? {},
    sortOption: toSortOption(snap.sort_preference),
    autoplay: snap.autoplay_enabled ?? true,
    tagSort: snap.tag_sort_preference || 'name',
    prefs: JSON.stringify(prefs),
    settings,
  };
}

/**
 * The writer. `query()` answers the search text the save writes; `fail(consoleText, source,
 * error)` reports a failure.
 */
export function createLibraryWriter({ query, fail }) {
  const gifs = shallowRef([]);
  const indexedFolders = ref([]);
  const tagColors = ref({});
  const appSettings = ref(defaultAppSettings());
  const sortOption = ref('DateAddedDescending');
  const tagSortPreference = ref('name');
  const autoplayEnabled = ref(true);
  const saveFailure = ref(null);
  const viewPreferences = reactive(initialViewPreferences());

  let loaded = false;
  let loadSucceeded = false;
  let fileState = null;
  const waiting = new Set();
  // An edit's save looks only at the places the edit changed (itemLists.js keeps them).
  const saveCall = createPartsCall('save_snapshot', {
    textOf: itemText,
    replaced: recordedPositions,
  });

  // The library as the page holds it, in the merge's kinds.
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

  // The page's state set to the merged kinds.
  function setState(merged) {
    if (merged.gifs !== undefined) gifs.value = merged.gifs;
    if (merged.folders !== undefined && merged.folders !== toRaw(indexedFolders.value)) {
      indexedFolders.value = merged.folders;
    }
    if (merged.tagColors !== undefined) tagColors.value = merged.tagColors;
    if (merged.sortOption !== undefined) sortOption.value = merged.sortOption;
    if (merged.autoplay !== undefined) autoplayEnabled.value = merged.autoplay;
    if (merged.tagSort !== undefined) tagSortPreference.value = merged.tagSort;
    if (merged.settings !== undefined && merged.settings !== toRaw(appSettings.value)) {
      appSettings.value = merged.settings;
    }
    if (merged.prefs !== undefined && merged.prefs !== JSON.stringify(viewPreferences)) {
      Object.assign(viewPreferences, JSON.parse(merged.prefs));
    }
  }

  /**
   * Takes a native answer (the kinds it holds, see libraryMerge.js) into the page's state, with
   * every change the page made since `base` kept; answers the merged kinds. `run`: the items are a
   * run's. `saved`: the native side has written the answer to the file (a load read it there), so
   * the file is known to hold it.
   */
  function take(answer, { base, run = false, saved = false }) {
    const now = libraryState();
    const merged = mergeLibrary(base, now, answer, { run });
    // Most of a reload's items are the page's own: the places it replaced are remembered, so the
    // next edit's save looks only at those and its own.
    if (merged.gifs !== undefined) recordReplaced(now.gifs, merged.gifs);
    setState(merged);
    if (saved) {
      // As the page would hold it without changes of its own since `base`.
      const changedKinds = {};
      for (const kind of Object.keys(answer)) {
        if (now[kind] !== base[kind]) changedKinds[kind] = answer[kind];
      }
      const file = { ...merged, ...mergeLibrary(base, base, changedKinds, { run }) };
      fileState = { ...(fileState ?? base), ...file };
    }
    return merged;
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
      query: query(),
      filter_mode: 'All',
      tag_colors: toRaw(tagColors.value),
      settings: toRaw(appSettings.value),
      tag_sort_preference: tagSortPreference.value || 'name',
    };
  }

  async function write() {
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

  /** A save the native side made of the library failed with `error` (its change stands). */
  function failedSave(error) {
    saveFailure.value = errorText(error);
    fail('Failed to save snapshot:', 'store_save_snapshot', error);
  }

  const order = createLibraryOrder({
    write,
    large: () => gifs.value.length >= (saveCall.inParts() ? LARGE_LIBRARY_IN_PARTS : LARGE_LIBRARY),
  });

  /** Saves the whole library (nothing before the first load, nor after a failed one). */
  function save() {
    if (!loaded) return Promise.resolve();
    if (!loadSucceeded) {
      console.warn('Library not saved: it has not been loaded successfully yet');
      return Promise.resolve();
    }
    return order.save();
  }

  const endsWithSave = (rule, outcome) => (typeof rule === 'function' ? rule(outcome) : rule);

  /**
   * A change of the library; answers its outcome once its save (if any) has ended.
   *   edit(value)     the page's own change, made at once (or once `prepare` has answered), with
   *                   the writer's `set`; answers the outcome where there is no `run`
   *   prepare()       a round trip that reads nothing of the library (a tag normalisation), begun
   *                   at once; its answer is `edit`'s value
   *   run({ take, base })  a native command and the taking of its answer, in the library's order;
   *                   `base` is the library when the change was asked for, the default base of
   *                   `take`; answers the outcome
   *   save            whether the change ends with a save: true (the default), false, or a
   *                   function of the outcome
   */
  async function change({ edit, prepare, run, save: saves = true }) {
    let outcome;
    if (prepare) {
      const step = prepare();
      waiting.add(step);
      try {
        outcome = edit(await step);
      } finally {
        waiting.delete(step);
      }
    } else if (edit) {
      outcome = edit();
    }
    if (run) {
      const base = libraryState();
      outcome = await order.change(() =>
        run({ base, take: (answer, options) => take(answer, { base, ...options }) }),
      );
    }
    if (endsWithSave(saves, outcome)) await save();
    return outcome;
  }

  /** The page's state set to the given kinds (libraryState's names), for `edit`. */
  const set = (kinds) => setState(kinds);

  // A snapshot the native side answered (a load, an import) taken into the page's state; the file
  // holds it.
  const takeSnapshot = (snap) =>
    take(snapshotAnswer(snap ?? {}, viewPreferences), {
      base: fileState ?? libraryState(),
      saved: true,
    });

  /**
   * Loads the library the native side holds, in its turn: after the saves and changes asked for
   * before, so it reads what they wrote; every edit not yet in the file is kept. Answers whether
   * the load succeeded; a failed one leaves the state as it was.
   */
  function load() {
    return order.change(async () => {
      try {
        takeSnapshot(await invoke('load_snapshot'));
        loadSucceeded = true;
        return true;
      } catch (error) {
        fail('Failed to load snapshot:', 'store_load_snapshot', error);
        return false;
      } finally {
        loaded = true;
      }
    });
  }

  /**
   * Imports a library file on the native side, which merges or replaces and saves it, and takes
   * the library it answers in the same turn: a save of the page's must not come between and write
   * the library of before the import over it.
   */
  function importLibrary(filePath, replace) {
    return order.change(async () => {
      takeSnapshot(await invoke('import_library', { filePath, replace }));
    });
  }

  /**
   * A change a view sends later (`send` answers a promise): the close sends it first. Answers a
   * function to call once the view has sent it itself.
   */
  function later(send) {
    const pending = { send };
    waiting.add(pending);
    return () => waiting.delete(pending);
  }

  /**
   * The save of a close: the changes that wait come in (a view's later change is sent now), the
   * order drains, then the whole library is saved; again while a change began meanwhile.
   */
  async function drain() {
    for (;;) {
      const steps = [...waiting].map((entry) => {
        if (!entry.send) return entry;
        waiting.delete(entry);
        return Promise.resolve().then(entry.send);
      });
      await Promise.allSettled(steps);
      await order.drained();
      await save();
      // A change asked for while the save ran ends (and asks for its own save) before the close.
      await order.drained();
      if (waiting.size === 0) return;
    }
  }

  return {
    state: {
      gifs,
      indexedFolders,
      tagColors,
      appSettings,
      sortOption,
      tagSortPreference,
      autoplayEnabled,
      saveFailure,
    },
    viewPreferences,
    isLoaded: () => loaded,
    offerItems: () => saveCall.offer(() => gifs.value),
    change,
    set,
    load,
    importLibrary,
    save,
    failedSave,
    later,
    drain,
  };
}
