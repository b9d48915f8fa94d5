// Display values of library items shared by the grid, the list and the details panel.
import { convertFileSrc } from '../../platform/page.js';
import { isReservedTag } from '../../stores/wire.js';

const EXTENSION = /\.(gif|webp)$/i;
const DASH = '—';

export const displayName = (item) =>
  item?.title || String(item?.fileName ?? '').replace(EXTENSION, '');

/** The grid's second line shows the file name only when the title says something else. */
export function showsFileNameLine(item) {
  const title = String(item?.title ?? '').trim();
  if (!title) return false;
  const fileName = String(item?.fileName ?? '');
  return title !== fileName && title !== fileName.replace(/\.[^.]*$/, '');
}

export function typeLabel(item) {
  const type = item?.fileType || (/\.webp$/i.test(String(item?.fileName ?? '')) ? 'webp' : 'gif');
  return String(type).toUpperCase();
}

export function sizeText(bytes) {
  if (!bytes) return '0 KB';
  const mb = bytes / 1048576;
  return mb >= 1 ? `${mb.toFixed(2)} MB` : `${(bytes / 1024).toFixed(1)} KB`;
}

export const visibleTags = (tags) => (tags ?? []).filter((tag) => !isReservedTag(tag));

/** The first three non-reserved tags, and how many more there are. */
export function tagBadges(tags) {
  const shown = visibleTags(tags);
  return { shown: shown.slice(0, 3), more: Math.max(0, shown.length - 3) };
}

/** Address of a local file (or a web address) for an image element. */
export function fileAddress(path) {
  const text = String(path ?? '');
  if (/^https?:\/\//i.test(text)) return text;
  if (globalThis.__PEL__?.convertFileSrc) {
    try {
      const converted = convertFileSrc(text);
      if (converted) return converted;
    } catch {
      // fall through to the protocol's own form
    }
  }
  return `asset://localhost/${encodeURIComponent(text)}`;
}

export const previewAddress = (item) =>
  item?.previewUrl || fileAddress(item?.previewPath || item?.filePath);

export function fpsValue(item) {
  const frames = Number(item?.frameCount) || 0;
  const ms = Number(item?.durationMs) || 0;
  return frames > 0 && ms > 0 ? Math.round(frames / (ms / 1000)) : null;
}

export function lengthText(durationMs) {
  const ms = Number(durationMs);
  if (!(ms > 0)) return DASH;
  const seconds = Math.floor(ms / 1000);
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
}

export const dimensionsText = (item) =>
  item?.width && item?.height ? `${item.width}×${item.height}` : DASH;

export function dateMillis(text) {
  if (!text) return null;
  const ms = Date.parse(text);
  return Number.isNaN(ms) ? null : ms;
}

// One formatter for every date shown: toLocaleDateString makes a new one on each call, a
// quarter of a millisecond each in the web view, and a list renders a few dozen at a time.
let dateFormat = null;

export function dateText(text, missing = DASH) {
  const ms = dateMillis(text);
  if (ms === null) return missing;
  dateFormat ??= new Intl.DateTimeFormat(undefined, {
    year: 'numeric',
    month: 'short',
    day: 'numeric',
  });
  return dateFormat.format(ms);
}

const trimSlash = (path) => path.replace(/\/+$/, '');

/** The list's folder column: a named library folder holding the file, else its parent's name. */
export function folderLabel(item, folders = []) {
  const path = String(item?.filePath ?? '');
  if (!path) return DASH;
  const owner = folders.find(
    (folder) => folder?.path && path.startsWith(`${trimSlash(folder.path)}/`),
  );
  if (owner?.displayName) return owner.displayName;
  const parts = path.split(/[/\\]/);
  return parts.length >= 2 && parts[parts.length - 2] ? parts[parts.length - 2] : DASH;
}

// Details panel formats.
const UNITS = ['Bytes', 'KB', 'MB', 'GB'];

export function inspectorSize(bytes) {
  const size = Number(bytes) || 0;
  if (size <= 0) return '0 Bytes';
  const i = Math.min(UNITS.length - 1, Math.floor(Math.log(size) / Math.log(1024)));
  return `${Number((size / 1024 ** i).toFixed(2))} ${UNITS[i]}`;
}

export const hasTag = (item, tag) => (item?.tags ?? []).includes(tag);

/** The element that really scrolls inside a region that carries the custom scrollbars. */
export function scrollViewport(el) {
  if (!el) return null;
  if (el.matches?.('[data-overlayscrollbars-viewport]')) return el;
  return (
    el.querySelector?.(':scope > [data-overlayscrollbars-viewport]') ??
    el.querySelector?.('[data-overlayscrollbars-viewport]') ??
    el
  );
}
