// The keys the pages keep in the web view's local storage, with reads and writes that survive a
// failing storage: a failed read counts as the default, a failed write is ignored. (The theme
// preference is the exception: the theme manager reads and writes it directly.)

export const STORAGE_KEYS = Object.freeze({
  theme: 'theme-preference',
  mediaTypeFilter: 'pel-loma-media-type-filter',
  gridSize: 'pel-loma-grid-size',
  tagsVisible: 'pel-loma-tags-visible',
  leftSidebarWidth: 'pel-loma-left-sidebar-width',
  rightSidebarWidth: 'pel-loma-right-sidebar-width',
  guidedTourDismissed: 'pel-loma-guided-tour-dismissed',
});

function storage() {
  return globalThis.localStorage;
}

/** The stored text, or null when there is none or the storage cannot be read. */
export function readStored(key) {
  try {
    return storage().getItem(key);
  } catch {
    return null;
  }
}

/** Stores a text; answers whether it was written. */
export function writeStored(key, value) {
  try {
    storage().setItem(key, String(value));
    return true;
  } catch {
    return false;
  }
}

export function removeStored(key) {
  try {
    storage().removeItem(key);
    return true;
  } catch {
    return false;
  }
}

/** One of the allowed texts, else the fallback. */
export function readChoice(key, allowed, fallback) {
  const value = readStored(key);
  return allowed.includes(value) ? value : fallback;
}

export const readMediaTypeFilter = () =>
  readChoice(STORAGE_KEYS.mediaTypeFilter, ['all', 'gif', 'webp'], 'all');
export const writeMediaTypeFilter = (value) => writeStored(STORAGE_KEYS.mediaTypeFilter, value);

export const readGridSize = () => readChoice(STORAGE_KEYS.gridSize, ['S', 'M', 'L'], 'M');
export const writeGridSize = (value) => writeStored(STORAGE_KEYS.gridSize, value);

/** Tags are shown unless "false" is stored. */
export const readTagsVisible = () => readStored(STORAGE_KEYS.tagsVisible) !== 'false';
export const writeTagsVisible = (visible) =>
  writeStored(STORAGE_KEYS.tagsVisible, visible ? 'true' : 'false');

export const readGuidedTourDismissed = () =>
  readStored(STORAGE_KEYS.guidedTourDismissed) === 'true';
export function writeGuidedTourDismissed(dismissed) {
  return dismissed
    ? writeStored(STORAGE_KEYS.guidedTourDismissed, 'true')
    : removeStored(STORAGE_KEYS.guidedTourDismissed);
}

/**
 * A saved panel width in whole pixels, used only within the panel's limits; otherwise null (the
 * panel keeps its default width).
 */
export function readPanelWidth(key, min, max) {
  let text;
  try {
    text = storage().getItem(key);
  } catch (error) {
    console.warn('Failed to load saved width from localStorage: ', error);
    return null;
  }
  if (text === null || !/^\s*-?\d+\s*$/.test(text)) return null;
  const width = Number.parseInt(text, 10);
  return width >= min && width <= max ? width : null;
}

export function writePanelWidth(key, width) {
  try {
    storage().setItem(key, String(Math.round(width)));
    return true;
  } catch (error) {
    console.warn('Failed to save width to localStorage: ', error);
    return false;
  }
}
