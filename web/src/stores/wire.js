// Conversions between the native JSON records (snake_case) and the interface's records (camelCase),
// and the item's wire form as text: the one field table below is the only place that lists an
// item's fields, for reading, writing, comparing and the save's text alike.
//
// Key order of the written records is fixed: the native side writes what it reads in the same
// order, and tests compare texts. A field absent in one form stays absent in the other; a null
// stays null.
//
// Items are immutable: the store replaces an item to change it (see gif.js), so everything made of
// an item object stays true for as long as the object lives. In the tests every item read or
// changed here is frozen, so that a stray edit throws.

// [interface field, wire key, whose] in the order the wire record is written. `whose` is 'user'
// for what the user gives an item in the interface (a scan never makes these up: an item found
// again at its path keeps them), 'file' for what is read from the file or given by the system.
const ITEM_FIELDS = [
  ['id', 'id', 'file'],
  ['filePath', 'file_path', 'file'],
  ['fileName', 'file_name', 'file'],
  ['fileSize', 'file_size', 'file'],
  ['dateAdded', 'date_added', 'file'],
  ['title', 'title', 'user'],
  ['tags', 'tags', 'user'],
  ['usageCount', 'usage_count', 'user'],
  ['fileType', 'file_type', 'file'],
  ['width', 'width', 'file'],
  ['height', 'height', 'file'],
  ['frameCount', 'frame_count', 'file'],
  ['durationMs', 'duration_ms', 'file'],
  ['previewPath', 'preview_path', 'file'],
  ['previewUrl', 'preview_url', 'file'],
  ['hasTransparency', 'has_transparency', 'file'],
  ['isSticker', 'is_sticker', 'user'],
  ['indexed', 'indexed', 'file'],
];

/** The item fields the user gives an item (title, tags, usage count, sticker mark). */
export const USER_ITEM_FIELDS = ITEM_FIELDS.filter(([, , whose]) => whose === 'user').map(
  ([field]) => field,
);

// The fields read and compared as they stand; the other three have their own rules.
const RULED = new Set(['tags', 'fileType', 'indexed']);
const PLAIN_FIELDS = ITEM_FIELDS.filter(([field]) => !RULED.has(field));

// Vitest runs in the mode 'test'; a build never does.
const FROZEN = import.meta.env.MODE === 'test';

// The item as the store keeps it: frozen, tags and all, where the tests run.
function kept(item) {
  if (FROZEN) {
    Object.freeze(item.tags);
    Object.freeze(item);
  }
  return item;
}

// The three ruled fields as read from the wire.
const wireTags = (wire) => (Array.isArray(wire.tags) ? wire.tags : []);
const wireType = (wire) => (wire.file_type === 'webp' ? 'webp' : 'gif');
// Items written before indexing existed carry no flag; they were complete.
const wireIndexed = (wire) => wire.indexed ?? true;

/** A native `GifItem` as the interface's item. */
export function fromWireItem(wire) {
  const item = {};
  for (const [field, key] of ITEM_FIELDS) {
    if (wire[key] !== undefined) item[field] = wire[key];
  }
  item.tags = wireTags(wire);
  item.fileType = wireType(wire);
  item.indexed = wireIndexed(wire);
  return kept(item);
}

/** The item with some fields replaced: a new item, as every change of one is. */
export function changedItem(item, fields) {
  return kept({ ...item, ...fields });
}

/** The interface's item as a native `GifItem`, keys in wire order. */
export function toWireItem(item) {
  const wire = {};
  for (const [field, key] of ITEM_FIELDS) {
    let value = item[field];
    if (field === 'fileType') value = value ?? 'gif';
    else if (field === 'indexed') value = value ?? true;
    if (value !== undefined) wire[key] = value;
  }
  return wire;
}

/** The item's wire form as JSON text, as JSON.stringify(toWireItem(item)) writes it. */
export function itemText(item) {
  return JSON.stringify(toWireItem(item));
}

/** Whether two tag lists are arrays holding the same tags in the same order. */
export function sameTags(tags, seen) {
  if (!Array.isArray(tags) || !Array.isArray(seen) || tags.length !== seen.length) return false;
  for (let i = 0; i < seen.length; i += 1) if (tags[i] !== seen[i]) return false;
  return true;
}

/** Whether two items hold the same value in every field (and so write the same text). */
export function sameItem(a, b) {
  for (const [field] of ITEM_FIELDS) {
    if (field === 'tags' ? !sameTags(a.tags, b.tags) : a[field] !== b[field]) return false;
  }
  return true;
}

/**
 * The fields in which `item` differs from `before` (both items, or both folders with `folders`
 * true), with the values of `item`: what the page changed on it.
 */
export function changedFields(before, item, { folders = false } = {}) {
  const fields = {};
  for (const [field] of folders ? FOLDER_FIELDS : ITEM_FIELDS) {
    const same =
      field === 'tags' ? sameTags(item.tags, before.tags) : item[field] === before[field];
    if (!same) fields[field] = item[field];
  }
  return fields;
}

/**
 * Whether the item is what fromWireItem makes of `wire`, field by field, without making it: a
 * reload or an indexing answer brings back mostly what the page holds.
 */
export function matchesWire(item, wire) {
  for (let i = 0; i < PLAIN_FIELDS.length; i += 1) {
    const [field, key] = PLAIN_FIELDS[i];
    if (item[field] !== wire[key]) return false;
  }
  return (
    item.fileType === wireType(wire) &&
    item.indexed === wireIndexed(wire) &&
    sameTags(item.tags, wireTags(wire))
  );
}

/**
 * The JSON text of { snapshot } in three parts, the snapshot's keys in the given order: the text
 * is `head`, then (when `list` is a list: the snapshot's `gifs`) "[" + the items' texts
 * (itemText) joined by "," + "]", then `tail`. Every value but the item list is serialised as it
 * stands.
 */
export function snapshotParts(snapshot) {
  let head = '{"snapshot":{';
  let tail = '';
  let list = null;
  let separator = '';
  for (const [key, value] of Object.entries(snapshot)) {
    if (value === undefined) continue;
    const name = `${separator}${JSON.stringify(key)}:`;
    separator = ',';
    if (key === 'gifs' && Array.isArray(value)) {
      head += name;
      list = value;
    } else if (list === null) {
      head += name + JSON.stringify(value ?? null);
    } else {
      tail += name + JSON.stringify(value ?? null);
    }
  }
  return { head, list, tail: `${tail}}}` };
}

const FOLDER_FIELDS = [
  ['id', 'id'],
  ['path', 'path'],
  ['dateAdded', 'date_added'],
  ['lastScan', 'last_scan'],
  ['error', 'error'],
  ['displayName', 'display_name'],
];

/** A native `IndexedFolder` as the interface's folder. */
export function fromWireFolder(wire) {
  const folder = {
    id: wire.id,
    path: wire.path,
    dateAdded: wire.date_added,
    lastScan: wire.last_scan ?? null,
    error: wire.error ?? null,
  };
  if (wire.display_name !== undefined) folder.displayName = wire.display_name;
  return folder;
}

/** The interface's folder as a native `IndexedFolder`, keys in wire order. */
export function toWireFolder(folder) {
  const wire = {};
  for (const [field, key] of FOLDER_FIELDS) {
    let value = folder[field];
    // The native record writes these two as null when absent.
    if (field === 'lastScan' || field === 'error') value = value ?? null;
    if (value !== undefined) wire[key] = value;
  }
  return wire;
}

export const SORT_OPTIONS = ['DateAddedDescending', 'NameAscending', 'UsageCountDescending'];

export function toSortOption(value) {
  return SORT_OPTIONS.includes(value) ? value : 'DateAddedDescending';
}

export const RESERVED_TAGS = ['hidden', 'favorite', 'downloaded', 'giphy'];
export const MARKER_TAGS = ['downloaded', 'giphy'];

const tagKey = (tag) => String(tag).trim().toLowerCase();

export const isReservedTag = (tag) => RESERVED_TAGS.includes(tagKey(tag));
export const isMarkerTag = (tag) => MARKER_TAGS.includes(tagKey(tag));
export const hasMarkerTag = (tags) => (tags ?? []).some(isMarkerTag);

export function defaultAppSettings() {
  return {
    autostart_enabled: false,
    disable_lazy_loading: false,
    search_shortcut: 'Cmd+F',
    update_mode: 'Manual',
    language: null,
    emoji_skin_tone: 'Light',
    hide_stickers_from_all: false,
    gif_hover_delay_ms: 0,
    giphy_api_key: null,
    duplicate_rules: {
      similar_file_name: false,
      same_frames: true,
      same_fps: false,
      same_dimensions: true,
      same_length: true,
      same_file_size: true,
      same_file_type: true,
    },
  };
}
