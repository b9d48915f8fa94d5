// Taking the answer of a long native run into a library that may have changed while it ran, and
// a loaded library into the one it replaces.
//
// The indexing commands answer the whole item list they were given, with their own changes. The
// user can tag, copy, import and delete in the meantime; taking the answer as it stands would undo
// that.

import { sameItem, sameTags } from './wireText.js';

// What the user changes on an item in the interface; the native run never touches these.
const USER_FIELDS = ['title', 'tags', 'usageCount', 'isSticker'];

// The answered item, with the user's fields as they are now. Most items were not touched during
// the run, and keep the answered object as it is.
function withUserFields(answered, current) {
  const changed = USER_FIELDS.some((field) =>
    field === 'tags'
      ? !sameTags(answered.tags, current.tags)
      : current[field] !== undefined && answered[field] !== current[field],
  );
  if (!changed) return answered;
  const item = { ...answered };
  for (const field of USER_FIELDS) {
    if (current[field] !== undefined) item[field] = current[field];
  }
  return item;
}

function byId(items) {
  const map = new Map();
  for (const item of items) if (!map.has(item.id)) map.set(item.id, item);
  return map;
}

/**
 * The library after a run that was sent `sentIds` and answered `answered`, merged by id into the
 * `current` items:
 *   - an answered item that was sent keeps the current item's user fields, and is dropped when the
 *     item was deleted during the run; the current item itself stays where the two are the same;
 *   - an answered item that was not sent is new from the run and is taken;
 *   - a current item that was not sent arrived during the run (an import) and stays, in front as
 *     imports are placed.
 */
export function mergeRunAnswer(current, sentIds, answered) {
  const currentById = byId(current);
  const arrived = current.filter((item) => !sentIds.has(item.id));
  const merged = [];
  for (const item of answered) {
    if (!sentIds.has(item.id)) {
      merged.push(item);
      continue;
    }
    const now = currentById.get(item.id);
    if (!now) continue;
    // Most items come back as they went: the current one then stays (see keepUnchanged).
    const taken = withUserFields(item, now);
    merged.push(sameItem(taken, now) ? now : taken);
  }
  return arrived.length ? [...arrived, ...merged] : merged;
}

/**
 * Items made afresh by a full rescan (new ids) keep the tags and usage count of the current item at
 * the same file path.
 */
export function carryOverByPath(current, answered) {
  const byPath = new Map();
  for (const item of current) if (!byPath.has(item.filePath)) byPath.set(item.filePath, item);
  return answered.map((item) => {
    const known = byPath.get(item.filePath);
    return known ? { ...item, tags: known.tags, usageCount: known.usageCount } : item;
  });
}

/**
 * The `loaded` items (a new list of the snapshot's), each one equal in every field to the current
 * item of its id put back as that current item. A reload mostly brings back what the page holds:
 * the items kept keep what was made of them (their save texts, the filter's facts and order), so
 * the views, the filter and the next save see only the items that changed, and the old library
 * leaves garbage only where it changed. Each current item is put in one place at most.
 */
export function keepUnchanged(current, loaded) {
  if (!current.length || !loaded.length) return loaded;
  const known = byId(current);
  for (let i = 0; i < loaded.length; i += 1) {
    const item = loaded[i];
    const kept = known.get(item.id);
    if (kept && sameItem(kept, item)) {
      loaded[i] = kept;
      known.delete(item.id);
    }
  }
  return loaded;
}
