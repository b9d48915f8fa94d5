// Conversions between the native JSON records (snake_case) and the interface's records (camelCase).
//
// Key order of the written records is fixed: the native side writes what it reads in the same
// order, and tests compare texts. A field absent in one form stays absent in the other; a null
// stays null.

// [interface field, wire key] in the order the wire record is written.
const ITEM_FIELDS = [
  ['id', 'id'],
  ['filePath', 'file_path'],
  ['fileName', 'file_name'],
  ['fileSize', 'file_size'],
  ['dateAdded', 'date_added'],
  ['title', 'title'],
  ['tags', 'tags'],
  ['usageCount', 'usage_count'],
  ['fileType', 'file_type'],
  ['width', 'width'],
  ['height', 'height'],
  ['frameCount', 'frame_count'],
  ['durationMs', 'duration_ms'],
  ['previewPath', 'preview_path'],
  ['previewUrl', 'preview_url'],
  ['hasTransparency', 'has_transparency'],
  ['isSticker', 'is_sticker'],
  ['indexed', 'indexed'],
];

const FOLDER_FIELDS = [
  ['id', 'id'],
  ['path', 'path'],
  ['dateAdded', 'date_added'],
  ['lastScan', 'last_scan'],
  ['error', 'error'],
  ['displayName', 'display_name'],
];

/** A native `GifItem` as the interface's item. */
export function fromWireItem(wire) {
  const item = {};
  for (const [field, key] of ITEM_FIELDS) {
    if (wire[key] !== undefined) item[field] = wire[key];
  }
  item.tags = Array.isArray(wire.tags) ? wire.tags : [];
  item.fileType = wire.file_type === 'webp' ? 'webp' : 'gif';
  // Items written before indexing existed carry no flag; they were complete.
  item.indexed = wire.indexed ?? true;
  return item;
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
