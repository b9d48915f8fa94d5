// The text of `save_snapshot`'s arguments, built without serialising every item again.
//
// A save writes the whole library, but an edit changes a few items. Each item's JSON text is kept
// with a copy of the fields it was made from, and made again only when one of them differs: the
// store replaces an item on its own edits, and a view may change one in place before it saves.
// The text is the one JSON.stringify gives for the same arguments, so the native side reads the
// same values.

import { memoOf } from './itemMemo.js';
import { toWireItem } from './wire.js';

let lastToken = 0; // each text made gets a token of its own (see textEntry)

// Every field of wire.js's item table but the tags, written out: a fixed property read is several
// times faster than one by a computed name, and this runs for every item of every save.
function sameFields(a, b) {
  return (
    a.id === b.id &&
    a.filePath === b.filePath &&
    a.fileName === b.fileName &&
    a.fileSize === b.fileSize &&
    a.dateAdded === b.dateAdded &&
    a.title === b.title &&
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

/** Whether two tag lists are arrays holding the same tags in the same order. */
export function sameTags(tags, seen) {
  if (!Array.isArray(tags) || !Array.isArray(seen) || tags.length !== seen.length) return false;
  for (let i = 0; i < seen.length; i += 1) if (tags[i] !== seen[i]) return false;
  return true;
}

// The entry's tags are a copy: the item's list may have been changed in place.
const current = (entry, item) => sameFields(entry.fields, item) && sameTags(item.tags, entry.tags);

/** Whether two items hold the same value in every field a save writes (and so the same text). */
export const sameItem = (a, b) => sameFields(a, b) && sameTags(a.tags, b.tags);

// The item's text entry, { fields, tags, text, token, sent }, is its memo's `save`.
function remember(item, memo) {
  const entry = {
    fields: { ...item },
    tags: Array.isArray(item.tags) ? item.tags.slice() : [],
    text: JSON.stringify(toWireItem(item)),
    token: (lastToken += 1),
    sent: 0,
  };
  memo.save = entry;
  return entry;
}

/**
 * The item's current text with its token: { text, token, sent }. The token names this text
 * alone (a text made again gets a new one); `sent` is the caller's to use (the save's worker
 * marks there which texts it holds).
 */
export function textEntry(item) {
  const memo = memoOf(item);
  const entry = memo.save;
  return entry && current(entry, item) ? entry : remember(item, memo);
}

/** The item's JSON text as JSON.stringify(toWireItem(item)) writes it. */
export function itemText(item) {
  return textEntry(item).text;
}

/**
 * Makes the texts of a large list ahead of its first save, a slice at a time between other work.
 * `items` answers the current list (it may be replaced meanwhile; the work is the same).
 * `made(list, from, to)` is told of each slice done.
 */
export function prepareItemTexts(items, { slice = 2000, minimum = 2000, made } = {}) {
  if (items().length < minimum) return;
  let next = 0;
  const step = () => {
    const list = items();
    const from = next;
    const end = Math.min(list.length, next + slice);
    for (; next < end; next += 1) itemText(list[next]);
    made?.(list, from, end);
    if (next < list.length) setTimeout(step, 0);
  };
  setTimeout(step, 0);
}

/**
 * The JSON text of { snapshot } in three parts, the snapshot's keys in the given order: the text
 * is `head`, then (when `gifs` is a list) "[" + the items' texts joined by "," + "]", then
 * `tail`. Every value but the item list is serialised as it stands.
 */
export function snapshotParts(snapshot) {
  let head = '{"snapshot":{';
  let tail = '';
  let gifs = null;
  let separator = '';
  for (const [key, value] of Object.entries(snapshot)) {
    if (value === undefined) continue;
    const name = `${separator}${JSON.stringify(key)}:`;
    separator = ',';
    if (key === 'gifs' && Array.isArray(value)) {
      head += name;
      gifs = value;
    } else if (gifs === null) {
      head += name + JSON.stringify(value ?? null);
    } else {
      tail += name + JSON.stringify(value ?? null);
    }
  }
  return { head, gifs, tail: `${tail}}}` };
}

/**
 * The JSON text of { snapshot } (see snapshotParts). The text is made by one join: a text built
 * by concatenation is copied once more when it is sent (in WebKit, a 50 MB text takes 0.3 s).
 */
export function snapshotArgsText(snapshot) {
  const { head, gifs, tail } = snapshotParts(snapshot);
  const pieces = [head];
  if (gifs !== null) {
    pieces.push('[');
    for (let i = 0; i < gifs.length; i += 1) {
      if (i > 0) pieces.push(',');
      pieces.push(itemText(gifs[i]));
    }
    pieces.push(']');
  }
  pieces.push(tail);
  return pieces.join('');
}
