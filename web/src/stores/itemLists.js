// The library's item lists as one edit makes them: a new list with a few items changed, which
// remembers the list it was made from and the positions it changed, and the positions two lists
// hold other items at, answered from that record where there is one. At 100,000 items every pass
// over the list costs the page's thread several ms, and a one-item edit used to take four: one
// to find the item, one to copy it in, and one in each part of the library index that compares
// the lists (libraryIndex.js).
//
// An item list never changes once made (wire.js's rule for items holds for lists too), so a
// record stays true for as long as its list lives; the records are in a WeakMap and go with it.

import { changedItem } from './wire.js';

const PATCH_LIMIT = 64; // replaced items; more and the whole list is looked at again
const RECORDS_FOLLOWED = 8; // edits between two lists whose records are followed back

// Changes of this many items or fewer look for each item object where it stands (a scan in
// native code); more go through the list once by id.
const FEW = 4;

// list -> the records of the edits that made it, newest first and at most RECORDS_FOLLOWED: each
// { from, positions }, with `from` holding weakly the list that edit was made from. A strong hold
// would keep every list before it alive, some 0.8 MB an edit at 100,000 items for as long as the
// page lives. Each list keeps the records of the edits before its own, so they are followed back
// without the lists between (a reload's, an edit's that no save took), which are long gone.
const madeFrom = new WeakMap();

// `next`, made from `list` by replacing the items at `positions`, remembers it.
function remember(next, list, positions) {
  const earlier = madeFrom.get(list) ?? [];
  madeFrom.set(next, [
    { from: new WeakRef(list), positions },
    ...earlier.slice(0, RECORDS_FOLLOWED - 1),
  ]);
}

/**
 * A copy of a list. `with` makes it in one step of native code: at 100,000 items in this page's
 * engine about 0.8 ms, against 1.6 to 2.8 ms for `slice`.
 */
export const copyOf = (list) => (list.length === 0 ? [] : list.with(0, list[0]));

/**
 * The list with the item at each of `positions` (ascending, each once) replaced by the item at the
 * same index of `items`; it remembers both.
 */
export function withReplaced(list, positions, items) {
  const next = copyOf(list);
  const changed = [];
  positions.forEach((position, i) => {
    if (next[position] === items[i]) return;
    next[position] = items[i];
    changed.push(position);
  });
  remember(next, list, changed);
  return next;
}

/**
 * The list with the items of `changes` changed: [item, fields] pairs, each item as read from this
 * list or one before it. An item is changed where it stands; where the list holds another object
 * of its id now (a reload or an indexing run replaced it), the first item of that id is. Items
 * whose id the list does not hold are left out; of two changes of one item, the later holds.
 * Answers the list itself when none is held.
 */
export function withChanges(list, changes) {
  const at = new Map(); // position -> fields
  const byId = new Map(); // id -> fields, for the changes not found as objects
  for (const [item, fields] of changes) {
    const position = changes.length <= FEW ? list.indexOf(item) : -1;
    if (position >= 0) at.set(position, fields);
    else byId.set(item.id, fields);
  }
  for (let i = 0; i < list.length && byId.size > 0; i += 1) {
    const fields = byId.get(list[i].id);
    if (fields === undefined) continue;
    byId.delete(list[i].id);
    at.set(i, fields);
  }
  if (at.size === 0) return list;
  const positions = [...at.keys()].sort((a, b) => a - b);
  return withReplaced(
    list,
    positions,
    positions.map((position) => changedItem(list[position], at.get(position))),
  );
}

/**
 * The positions at which `after` holds other items than `before` as the records of the edits
 * that made one from the other say (ascending; a position an edit put back may be among them),
 * without a pass over either; null where no such records lead from `before` to `after`, or past
 * `limit` positions.
 */
export function recordedPositions(before, after, limit = PATCH_LIMIT) {
  if (before === after) return [];
  const positions = new Set();
  for (const { from, positions: changed } of madeFrom.get(after) ?? []) {
    for (const position of changed) positions.add(position);
    if (positions.size > limit) return null;
    if (from.deref() === before) return [...positions].sort((a, b) => a - b);
  }
  return null;
}

/**
 * Has `after`, a list made otherwise than by an edit here (a merge's), remember the places at which
 * it holds other items than `before`, found by one pass, where they are few: the edits after it
 * then find their places from the records alone, as after an edit. A reload that brings the
 * page's items back makes such a list.
 */
export function recordReplaced(before, after) {
  if (before === after || madeFrom.has(after)) return;
  const positions = replacedPositions(before, after);
  if (positions) remember(after, before, positions);
}

/** Positions at which two lists of one length hold other items; null past `limit` of them. */
export function replacedPositions(before, after, limit = PATCH_LIMIT) {
  if (!before || before.length !== after.length) return null;
  // The edits' records, less the places an edit put back as they were.
  const recorded = recordedPositions(before, after, limit);
  if (recorded) return recorded.filter((p) => before[p] !== after[p]);
  const changed = [];
  for (let i = 0; i < after.length; i += 1) {
    if (before[i] !== after[i]) {
      if (changed.length === limit) return null;
      changed.push(i);
    }
  }
  return changed;
}
