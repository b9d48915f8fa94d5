// The item actions of the library store: the user's edits of items and tags, copies to the
// clipboard, deletions and imported GIPHY results. Each is one change through the library's writer
// (libraryWriter.js), which runs it in the library's order, keeps what the user changed meanwhile
// and saves where the action says so.
//
// Owns deletingGifIds, written only here (deleteGif). Clears the store's selection (`selectedGifId`)
// when its item is deleted.

import { ref, toRaw } from 'vue';
import { errorText, invoke } from '../platform/page.js';
import { copyOf, withChanges } from './itemLists.js';
import { changedItem, fromWireItem, isMarkerTag, isReservedTag, toWireItem } from './wire.js';

const DELETE_SETTLE_MS = 300; // in ms

// The errors of a move to the Trash that did not happen; any other error of `delete_gif` is its
// save's, after the file went to the Trash.
const TRASH_REFUSED =
  /^(GIF not found$|File does not exist: |Path is not a file: |Failed to move file to trash: )/;
// What follows the store's error text in `delete_duplicate_gifs`'s error when only its save failed:
// the answer, as JSON.
const DELETED_BEFORE_FAILED_SAVE = '\nDeleted before the failed save: ';

const normalizeTag = (tag) => String(tag).trim().toLowerCase();

// The list with the item of the same id replaced, or added at the front.
function withItem(list, item) {
  const index = list.findIndex((g) => g.id === item.id);
  const next = copyOf(list);
  if (index >= 0) next[index] = item;
  else next.unshift(item);
  return next;
}

/**
 * The item actions over the library's `writer`, reporting through `report` ({ fail, capture });
 * `selectedGifId` is the store's selection, `reload()` reads the library the native side holds.
 */
export function createItems({ writer, report, selectedGifId, reload }) {
  const { fail, capture } = report;
  const { change, set } = writer;
  const { gifs, tagColors } = writer.state;
  const deletingGifIds = ref(new Set());

  const itemOf = (itemId) => gifs.value.find((g) => g.id === itemId);

  // The items of these edits ({ id, seen }), the first of each id (undefined for an id the library
  // does not hold), in one pass over the library: a pass costs some ms at 100,000 items, and a
  // bulk edit of 100 items took one for each. A single edit's `seen`, the item as the view showed
  // it, is taken where the library still holds it, found as an object (a scan in native code, a
  // quarter of a pass's time).
  function itemsOf(edits) {
    if (edits.length === 1) {
      const { id } = edits[0];
      const seen = toRaw(edits[0].seen);
      return [seen?.id === id && gifs.value.indexOf(seen) >= 0 ? seen : itemOf(id)];
    }
    const ids = edits.map(({ id }) => id);
    const found = new Map();
    const left = new Set(ids);
    for (const item of gifs.value) {
      if (left.size === 0) break;
      if (left.delete(item.id)) found.set(item.id, item);
    }
    return ids.map((id) => found.get(id));
  }

  // A changed copy of an item in its place (none when it holds the fields already), and a save; a
  // view's edit of one item. Answers the save (nothing happens for an unknown id).
  function editGif(itemId, fields) {
    const item = itemOf(itemId);
    if (!item) return Promise.resolve();
    return change({
      edit: () => {
        if (Object.entries(fields).some(([field, value]) => item[field] !== value)) {
          set({ gifs: withChanges(gifs.value, [[item, fields]]) });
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
          take({ gifs: withChanges(base.gifs, [[item, { isSticker: marking }]]) });
        }
      },
      save: false,
    });
  }

  // The tags an item gets for the given list: its marker tags kept, the given ones without marker
  // tags, normalised by the native side (unnormalised when that fails).
  async function normalisedTags(item, tags) {
    const kept = item.tags.filter(isMarkerTag);
    const requested = [...tags.filter((tag) => !isMarkerTag(tag)), ...kept];
    try {
      return await invoke('normalize_tags', { tags: requested });
    } catch (error) {
      fail('Failed to normalize tags:', 'store_normalize_tags', error);
      return requested;
    }
  }

  // `seen`: the item as the view showed it, if the view has it.
  function updateGifTags(itemId, tags, seen) {
    return updateManyGifTags([{ id: itemId, tags, seen }]);
  }

  // The tags of several items, [{ id, tags }]: each normalised in turn as by updateGifTags, then
  // all written into the list at once and saved once. A bulk edit of 100 items in a large library
  // would otherwise re-derive the views and write the whole library 100 times.
  function updateManyGifTags(edits) {
    let edited = false;
    return change({
      // The normalisations are asked for at once and taken in order: one round trip to the native
      // side each, one after the other, cost 2 to 3 s for 100 items on a loaded machine.
      // An id the library does not hold is left out.
      prepare: async () => {
        const items = itemsOf(edits);
        const asked = edits.map(({ tags }, i) => items[i] && normalisedTags(items[i], tags));
        const results = [];
        for (const [i, item] of items.entries()) {
          if (item) results.push([item, { tags: await asked[i] }]);
        }
        return results;
      },
      // The items may have been replaced (a reload, an indexing run) while the tags were
      // normalised: the first item of each id now takes them (itemLists.js's withChanges).
      edit: (results) => {
        const next = withChanges(gifs.value, results);
        if (next === gifs.value) return;
        set({ gifs: next });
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
    const changes = read.map((item) => [item, { usageCount: item.usageCount }]);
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
    else await reload();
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

  // A GIPHY result imported by `task` (which answers the library item) takes its place in the
  // library, and the library is saved.
  const addImported = (task) =>
    change({
      run: async ({ base, take }) => {
        const imported = await task();
        take({ gifs: withItem(base.gifs, imported) });
        return imported;
      },
    });

  return {
    state: { deletingGifIds },
    actions: {
      editGif,
      setSticker,
      updateGifTags,
      updateManyGifTags,
      removeTag,
      copyToClipboard,
      copyMultipleToClipboard,
      deleteGif,
      deleteDuplicateGifs,
    },
    addImported,
  };
}
