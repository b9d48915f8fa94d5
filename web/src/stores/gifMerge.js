// Taking the answer of a long native run into a library that may have changed while it ran, and
// a loaded library into the one it replaces.
//
// The indexing commands answer the whole item list they were given, with their own changes. The
// user can tag, copy, import and delete in the meantime; taking the answer as it stands would undo
// that. Every kind of answer brings back mostly what the page holds: such an item stays the page's
// own object (see gif.js), found without reading the native record into a new one.

import {
  changedFields,
  changedItem,
  fromWireFolder,
  fromWireItem,
  matchesWire,
  sameItem,
  sameTags,
} from './wire.js';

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
    if (!known || (sameTags(item.tags, known.tags) && item.usageCount === known.usageCount)) {
      return item;
    }
    return changedItem(item, { tags: known.tags, usageCount: known.usageCount });
  });
}

const ITEMS = {
  read: fromWireItem,
  matches: matchesWire,
  changed: (before, now) => changedFields(before, now),
  withChanges: changedItem,
  same: sameItem,
  arrivedFirst: true, // as imports are placed
};

const sameFolder = (a, b) => Object.keys(changedFields(a, b, { folders: true })).length === 0;

const FOLDERS = {
  read: fromWireFolder,
  matches: (folder, wire) => sameFolder(folder, fromWireFolder(wire)),
  changed: (before, now) => changedFields(before, now, { folders: true }),
  withChanges: (folder, fields) => ({ ...folder, ...fields }),
  same: sameFolder,
  arrivedFirst: false, // as added folders are placed
};

// The native records `answered` (the library as the native side holds it now) taken into the
// page's `current` records, where the page changed them since `base` (its records when the answer
// was asked for); see takeItemsSince.
function takeSince(base, current, answered, kind) {
  const before = byId(base);
  const now = byId(current);
  const placed = new Set();
  const taken = [];
  for (const wire of answered) {
    const id = wire.id;
    if (placed.has(id)) {
      taken.push(kind.read(wire)); // a second record of one id, as answered
      continue;
    }
    placed.add(id);
    const was = before.get(id);
    const is = now.get(id);
    if (is === undefined) {
      // New from the native side; one the page removed since stays removed.
      if (was === undefined) taken.push(kind.read(wire));
    } else if (is === was) {
      taken.push(kind.matches(is, wire) ? is : kind.read(wire));
    } else if (was === undefined) {
      taken.push(is); // the page took it since, from the native side or of its own
    } else {
      const merged = kind.withChanges(kind.read(wire), kind.changed(was, is));
      taken.push(kind.same(merged, is) ? is : merged);
    }
  }
  const arrived = current.filter((record) => !placed.has(record.id) && !before.has(record.id));
  if (arrived.length === 0) return taken;
  return kind.arrivedFirst ? [...arrived, ...taken] : [...taken, ...arrived];
}

/**
 * The library's items after a native answer that holds the whole library as the native side has
 * it (a reload, or a run that changed the library there), with every change the page made since it
 * asked kept: `base` are the page's items when it asked, `current` its items now, `answered` the
 * native records. By id:
 *   - an item the page did not change since is taken as answered (the page's own object where the
 *     two are the same);
 *   - an item the page changed since is taken as answered with the page's changes on it, field by
 *     field, so the native side's own change to other fields is kept too;
 *   - an item the page removed since stays removed; one it took since (an import, say) stays, and
 *     so do those the answer does not know yet (placed in front, as imports are);
 *   - an item of `base` the answer lacks was removed on the native side and goes.
 */
export function takeItemsSince(base, current, answered) {
  if (current === base) return readKeepingUnchanged(current, answered);
  return takeSince(base, current, answered, ITEMS);
}

/** The folders after such an answer, by the same rules (folders the page added since go last). */
export function takeFoldersSince(base, current, answered) {
  if (current === base) return answered.map(fromWireFolder);
  return takeSince(base, current, answered, FOLDERS);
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
