// The one merge of the page's library with a native answer: a reload, an imported library, a
// scan's or a re-index's item list, a command's changed item or folder. Every kind of answer is
// taken the same way, against `base` (the page's library when the answer was asked for, or what
// the file was known to hold) and `current` (the page's library now): what the page changed since
// `base` stays, everything else is taken as answered.
//
//   items, folders   by id and field: a record the page did not change since is taken as
//                    answered; one it changed is taken as answered with the page's changes on it,
//                    field by field; one the page removed stays removed, one it took since stays
//                    (items in front, as imports are placed; folders last, as added folders are);
//                    one of `base` the answer lacks was removed on the native side and goes
//   settings         by key: each key the page changed since keeps the page's value
//   the others       whole (tag colours, sort option, autoplay, tag sort, view preferences): the
//                    page's value when it changed since, else the answer's
//
// A run's answer (a scan, Refresh, a re-index: `run`) reads files; it never changes what the user
// gives an item (wire.js's user fields), so every item the page holds keeps the page's values of
// those. Of the items the walk found that are new to the page, it takes only those inside a folder
// the library still lists (a folder removed during the run stays removed), one per file path the
// library does not hold already, and one that replaces an item at its path (a re-scan that gave the
// file a new id) keeps what the user gave the item it replaces. Imported GIFs, which live in the program's own folder, are not new to the
// page in a run's answer: the import has taken them.
//
// Answered records are native records, or the page's own objects where the answer holds them
// unchanged (an answer made of `base` with one record changed). Most records come back as the page
// holds them: such a record stays the page's own object, found without reading the native record
// into a new one, so what was made of it (the library index, the save's texts) holds.

import {
  USER_ITEM_FIELDS,
  changedFields,
  changedItem,
  fromWireFolder,
  fromWireItem,
  matchesWire,
  sameItem,
} from './wire.js';

const sameFolder = (a, b) => Object.keys(changedFields(a, b, { folders: true })).length === 0;

const ITEMS = {
  own: (record) => record.filePath !== undefined,
  read: fromWireItem,
  matches: matchesWire,
  changed: (before, now) => changedFields(before, now),
  withChanges: changedItem,
  same: sameItem,
  arrivedFirst: true,
};

const FOLDERS = {
  own: (record) => record.dateAdded !== undefined,
  read: fromWireFolder,
  matches: (folder, wire) => sameFolder(folder, fromWireFolder(wire)),
  changed: (before, now) => changedFields(before, now, { folders: true }),
  withChanges: (folder, fields) => ({ ...folder, ...fields }),
  same: sameFolder,
  arrivedFirst: false,
};

function byId(records) {
  const map = new Map();
  for (const record of records) if (!map.has(record.id)) map.set(record.id, record);
  return map;
}

// Whether a path lies inside one of the folders (each path without its trailing "/").
function insideAny(folders) {
  const prefixes = folders.map((folder) => `${folder.path.replace(/\/+$/, '')}/`);
  return (path) => prefixes.some((prefix) => path.startsWith(prefix));
}

// The user's fields of `old` on `fresh` (a new item at old's path).
function withUserFieldsOf(fresh, old) {
  const fields = {};
  for (const field of USER_ITEM_FIELDS) {
    if (old[field] !== undefined) fields[field] = old[field];
  }
  const taken = changedItem(fresh, fields);
  return sameItem(taken, fresh) ? fresh : taken;
}

// The records of one kind (items or folders). `runFolders`, for a run's items: the folders the
// library lists after the merge.
function mergeRecords(base, current, answered, kind, runFolders) {
  const read = (record) => (kind.own(record) ? record : kind.read(record));
  // Nothing held before or now (the first load): every record as answered, found without a map.
  if (base.length === 0 && current.length === 0 && !runFolders) return answered.map(read);
  const before = byId(base);
  const now = current === base ? before : byId(current);
  // The page's record where the answer holds the same, else the answered one.
  const unchangedOr = (is, record) => {
    if (record === is) return is;
    if (kind.own(record)) return kind.same(is, record) ? is : record;
    return kind.matches(is, record) ? is : kind.read(record);
  };
  const placed = new Set();
  // Decided records in answer order; a new record of a run is decided once the others are known.
  const taken = [];
  const fresh = [];
  for (const record of answered) {
    const id = record.id;
    if (placed.has(id)) {
      taken.push(read(record)); // a second record of one id, as answered
      continue;
    }
    placed.add(id);
    const was = before.get(id);
    const is = now.get(id);
    if (is === undefined) {
      // New from the native side; one the page removed since stays removed.
      if (was !== undefined) continue;
      if (runFolders) fresh.push(taken.length);
      taken.push(read(record));
    } else if (was === undefined) {
      taken.push(is); // the page took it since, from the native side or of its own
    } else {
      let merged =
        is === was
          ? unchangedOr(is, record)
          : kind.withChanges(read(record), kind.changed(was, is));
      if (runFolders && merged !== is) merged = withUserFieldsOf(merged, is);
      taken.push(merged === is || kind.same(merged, is) ? is : merged);
    }
  }
  const arrived = current.filter((record) => !placed.has(record.id) && !before.has(record.id));
  let result = taken;
  if (runFolders) result = takeFound(taken, fresh, arrived, placed, now, base, runFolders);
  if (arrived.length === 0) return result;
  return kind.arrivedFirst ? [...arrived, ...result] : [...result, ...arrived];
}

// A run's new items (at the positions `fresh` in `taken`) taken by the run's rules (see the
// top); answers `taken` with them in place, the others left out.
function takeFound(taken, fresh, arrived, placed, now, base, folders) {
  if (fresh.length === 0) return taken;
  const inside = insideAny(folders);
  const held = new Set();
  const isNew = new Set(fresh);
  taken.forEach((item, i) => {
    if (!isNew.has(i)) held.add(item.filePath);
  });
  for (const item of arrived) held.add(item.filePath);
  // The page's items the answer replaced, by path: kept neither by the answer nor by the page.
  const replaced = new Map();
  for (const item of base) {
    const is = now.get(item.id);
    if (!placed.has(item.id) && is !== undefined && !replaced.has(item.filePath)) {
      replaced.set(item.filePath, is);
    }
  }
  const result = [];
  taken.forEach((item, i) => {
    if (!isNew.has(i)) {
      result.push(item);
      return;
    }
    const path = item.filePath;
    if (held.has(path) || !inside(path)) return;
    held.add(path);
    const old = replaced.get(path);
    result.push(old ? withUserFieldsOf(item, old) : item);
  });
  return result;
}

function mergeSettings(base, current, answered) {
  let merged = null;
  for (const [key, value] of Object.entries(answered)) {
    if (current[key] !== base[key] || current[key] === value) continue;
    merged ??= { ...current };
    merged[key] = value;
  }
  return merged ?? current;
}

// The kinds of a library state, and how each is merged.
const WHOLE = ['tagColors', 'sortOption', 'autoplay', 'tagSort', 'prefs'];

/**
 * The library after the answer `answer` (any of the kinds gifs, folders, settings and those of
 * WHOLE, each as the native side holds it now), asked for when the page held `base`, merged into
 * the page's `current`: answers the merged kinds that `answer` holds (see the top for the rule).
 * With `run` the answer's items are a run's: its new items are taken by the run's rules.
 */
export function mergeLibrary(base, current, answer, { run = false } = {}) {
  const merged = {};
  if (answer.folders !== undefined) {
    merged.folders = mergeRecords(base.folders, current.folders, answer.folders, FOLDERS, null);
  }
  if (answer.gifs !== undefined) {
    const folders = run ? (merged.folders ?? current.folders) : null;
    merged.gifs = mergeRecords(base.gifs, current.gifs, answer.gifs, ITEMS, folders);
  }
  if (answer.settings !== undefined) {
    merged.settings = mergeSettings(base.settings, current.settings, answer.settings);
  }
  for (const kind of WHOLE) {
    if (answer[kind] === undefined) continue;
    merged[kind] = current[kind] !== base[kind] ? current[kind] : answer[kind];
  }
  return merged;
}
