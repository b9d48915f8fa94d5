// The text of `save_snapshot`'s arguments, built without serialising every item again.
//
// A save writes the whole library, but an edit changes a few items. Each item's JSON text is kept
// with a copy of the fields it was made from, and made again only when one of them differs: the
// store replaces an item on its own edits, and a view may change one in place before it saves.
// The text is the one JSON.stringify gives for the same arguments, so the native side reads the
// same values.

import { toWireItem } from './wire.js';

const known = new WeakMap(); // item -> { fields, tags, text }

// Every field of wire.js's item table, written out: a fixed property read is several times
// faster than one by a computed name, and this runs for every item of every save.
function sameFields(a, b) {
  return (
    a.id === b.id &&
    a.filePath === b.filePath &&
    a.fileName === b.fileName &&
    a.fileSize === b.fileSize &&
    a.dateAdded === b.dateAdded &&
    a.title === b.title &&
    a.tags === b.tags &&
    a.usageCount === b.usageCount &&
    a.fileType === b.fileType &&
    a.width === b.width &&
    a.height === b.height &&
    a.frameCount === b.frameCount &&
    a.durationMs === b.durationMs &&
    a.previewPath === b.previewPath &&
    a.previewUrl === b.previewUrl &&
    a.hasTransparency === b.hasTransparency &&
    a.isSticker === b.isSticker &&
    a.indexed === b.indexed
  );
}

function current(entry, item) {
  if (!sameFields(entry.fields, item)) return false;
  // The tag list may have been changed in place.
  const tags = item.tags;
  const seen = entry.tags;
  if (!Array.isArray(tags) || tags.length !== seen.length) return false;
  for (let i = 0; i < seen.length; i += 1) if (tags[i] !== seen[i]) return false;
  return true;
}

function remember(item) {
  const entry = {
    fields: { ...item },
    tags: Array.isArray(item.tags) ? item.tags.slice() : [],
    text: JSON.stringify(toWireItem(item)),
  };
  known.set(item, entry);
  return entry.text;
}

/** The item's JSON text as JSON.stringify(toWireItem(item)) writes it. */
export function itemText(item) {
  const entry = known.get(item);
  return entry && current(entry, item) ? entry.text : remember(item);
}

/**
 * Makes the texts of a large list ahead of its first save, a slice at a time between other work.
 * `items` answers the current list (it may be replaced meanwhile; the work is the same).
 */
export function prepareItemTexts(items, { slice = 2000, minimum = 2000 } = {}) {
  if (items().length < minimum) return;
  let next = 0;
  const step = () => {
    const list = items();
    const end = Math.min(list.length, next + slice);
    for (; next < end; next += 1) itemText(list[next]);
    if (next < list.length) setTimeout(step, 0);
  };
  setTimeout(step, 0);
}

/**
 * The JSON text of { snapshot }, with the snapshot's keys in the given order; `gifs` is the item
 * list, every other value is serialised as it stands. The text is made by one join: a text built
 * by concatenation is copied once more when it is sent (in WebKit, a 50 MB text takes 0.3 s).
 */
export function snapshotArgsText(snapshot) {
  const pieces = [];
  let open = '{"snapshot":{';
  let separator = '';
  for (const [key, value] of Object.entries(snapshot)) {
    if (value === undefined) continue;
    const head = `${open}${separator}${JSON.stringify(key)}:`;
    open = '';
    separator = ',';
    if (key !== 'gifs' || value.length === 0) {
      pieces.push(head + (key === 'gifs' ? '[]' : JSON.stringify(value ?? null)));
      continue;
    }
    pieces.push(`${head}[`, itemText(value[0]));
    for (let i = 1; i < value.length; i += 1) pieces.push(',', itemText(value[i]));
    pieces.push(']');
  }
  pieces.push(`${open}}}`);
  return pieces.join('');
}
