// View preferences: per view key, the view mode ("grid" or "list") and the visible list columns.

export const LIBRARY_DEFAULT = '__library_default';
export const TAG_DEFAULT = '__tag_default';
export const FOLDER_DEFAULT = '__folder_default';

const DEFAULT_KEYS = [LIBRARY_DEFAULT, TAG_DEFAULT, FOLDER_DEFAULT];

// Views that took the snapshot's single view mode before preferences were kept per view.
const LEGACY_VIEWS = ['All', 'Recent', 'Favorites', 'Hidden', 'Stickers'];

const modeOf = (value) => (value === 'list' ? 'list' : 'grid');
const columnsOf = (record) => (Array.isArray(record?.list_columns) ? [...record.list_columns] : []);

export function initialViewPreferences() {
  return {
    [LIBRARY_DEFAULT]: { viewMode: 'grid', listColumns: [] },
    [TAG_DEFAULT]: { viewMode: 'grid', listColumns: [] },
    [FOLDER_DEFAULT]: { viewMode: 'grid', listColumns: [] },
  };
}

/**
 * The preferences after a load: `current` overlaid with the snapshot's view_mode and
 * view_preferences. Answers a new map.
 */
export function readViewPreferences(current, snapshotViewMode, stored) {
  const prefs = { ...current };
  const snapshotMode = modeOf(snapshotViewMode);
  const records = stored && typeof stored === 'object' ? stored : {};

  const lib = records[LIBRARY_DEFAULT];
  prefs[LIBRARY_DEFAULT] = {
    viewMode: lib?.view_mode != null ? modeOf(lib.view_mode) : snapshotMode,
    listColumns: columnsOf(lib),
  };
  for (const key of [TAG_DEFAULT, FOLDER_DEFAULT]) {
    const rec = records[key];
    prefs[key] = {
      viewMode: rec?.view_mode != null ? modeOf(rec.view_mode) : prefs[LIBRARY_DEFAULT].viewMode,
      listColumns: columnsOf(rec),
    };
  }
  for (const [key, rec] of Object.entries(records)) {
    if (key === '' || DEFAULT_KEYS.includes(key)) continue;
    prefs[key] = { viewMode: modeOf(rec?.view_mode), listColumns: columnsOf(rec) };
  }
  if (Object.keys(records).length === 0) {
    for (const key of LEGACY_VIEWS) {
      if (!prefs[key]) prefs[key] = { viewMode: snapshotMode, listColumns: [] };
    }
  }
  return prefs;
}

/** The record of a view key; a key without one reads as the library default. */
export function preferenceOf(prefs, key) {
  return prefs[key] ?? prefs[LIBRARY_DEFAULT];
}

/** The snapshot's single view mode: that of "All", else of the library default. */
export function snapshotViewMode(prefs) {
  return (prefs.All ?? prefs[LIBRARY_DEFAULT]).viewMode === 'list' ? 'list' : 'grid';
}

/** The snapshot's view_preferences, every key in map order. */
export function writeViewPreferences(prefs) {
  const out = {};
  for (const [key, rec] of Object.entries(prefs)) {
    out[key] = { view_mode: rec.viewMode, list_columns: [...rec.listColumns] };
  }
  return out;
}
