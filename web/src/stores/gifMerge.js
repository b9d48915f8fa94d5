// Taking the answer of a long native run into a library that may have changed while it ran, and
// a loaded library into the one it replaces.
//
// The indexing commands answer the whole item list they were given, with their own changes. The
// user can tag, copy, import and delete in the meantime; taking the answer as it stands would undo
// that. Both kinds of answer bring back mostly what the page holds: such an item stays the page's
// own object (see gif.js), found without reading the native record into a new one.

import { changedItem, fromWireItem, matchesWire, sameItem, sameTags } from './wire.js';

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
  const fields = {};
  for (const field of USER_FIELDS) {
    if (current[field] !== undefined) fields[field] = current[field];
  }
  return changedItem(answered, fields);
}

function byId(items) {
  const map = new Map();
  for (const item of items) if (!map.has(item.id)) map.set(item.id, item);
  return map;
}

/**
 * The library after a run that was sent `sentIds` and answered `answered` (native records), merged
 * by id into the `current` items:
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
  for (const wire of answered) {
    if (!sentIds.has(wire.id)) {
      merged.push(fromWireItem(wire));
      continue;
    }
    const now = currentById.get(wire.id);
    if (!now) continue;
    // Most items come back as they went: the current one then stays.
    if (matchesWire(now, wire)) {
      merged.push(now);
      continue;
    }
    const taken = withUserFields(fromWireItem(wire), now);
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
    return known ? changedItem(item, { tags: known.tags, usageCount: known.usageCount }) : item;
  });
}

/**
 * The items of `loaded` (the snapshot's native records): each one equal in every field to the
 * current item of its id is that current item, the others are read anew. A reload mostly brings
 * back what the page holds: the items kept keep what was made of them (the library index, the
 * save's texts), so the views, the filter and the next save see only the items that changed, and
 * the old library leaves garbage only where it changed. Each current item is put in one place at
 * most.
 */
export function readKeepingUnchanged(current, loaded) {
  const known = current.length ? byId(current) : null;
  return loaded.map((wire) => {
    const kept = known?.get(wire.id);
    if (kept && matchesWire(kept, wire)) {
      known.delete(wire.id);
      return kept;
    }
    return fromWireItem(wire);
  });
}
