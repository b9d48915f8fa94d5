// The emoji pictures of the page. The picture sheet (3,700 symbols, about 138,000 SVG elements in
// 25 MB of markup) is read once and kept as its text, with where each symbol's markup lies in it; a
// symbol is parsed the first time an icon draws it, and only then. The page's one hidden SVG
// element holds only the symbols that icons on screen draw by reference. Parsed whole into elements
// the sheet took some 110 MB of the web process for pictures that are almost never all drawn; with
// the whole sheet in the document, every full restyle of the page (the first use of a font face,
// for one) restyled all of it too: over a second each time.
import { emojiSpriteNames, emojiSpriteUrl } from './catalog.js';
import { pictureFileCandidates } from './pictures.js';
import { afterNextFrame, nextTask } from '../../services/frames.js';

export const SPRITE_ELEMENT_ID = 'emoji-symbol-sprite';
const SYMBOL_PREFIX = 'emoji-symbol-';
const FALLBACK_BASE = 'pel://localhost/'; // for a page without an address of its own
const SPRITE_STYLE = 'position:absolute;width:0;height:0;overflow:hidden;pointer-events:none';

const names = new Set(emojiSpriteNames);

/** "#emoji-symbol-emoji_u1f44d_1f3fd" for "👍🏽"; nothing when the sheet has no picture. */
export function emojiSymbolHref(emoji) {
  const file = pictureFileCandidates(emoji).find((candidate) => names.has(candidate));
  return file ? `#${SYMBOL_PREFIX}${file.slice(0, -'.svg'.length)}` : undefined;
}

function spriteAddress(path) {
  const page = globalThis.location?.href;
  const base = page && page !== 'about:blank' ? page : FALLBACK_BASE;
  return new URL(path, base).href;
}

let pending = null;

// The sheet is read as it arrives, decoded a piece at a time so that no task holds the page long.
const SYMBOL_START = '<symbol ';
const DECODE_PIECE = 1024 * 1024; // bytes of the response decoded at a time
const SLICE = 2 * 1024 * 1024; // characters of the text searched for symbols per task
const SYMBOL_ID = /^<symbol\b[^>]*?\sid="([^"]+)"/;

// User Timing entries of each load (ms since the page started), for the performance figures:
// "emoji-sprite-fetch" (request to the whole sheet read); one "emoji-sprite-slice" per task of
// finding where the symbols lie; "emoji-sprite-parse" (from the first frame after the window showed to
// the sheet read); the mark "emoji-sprite-in-page" (icons can draw from then on); and
// "emoji-sprite-pictures" (from then until the first task after the frame that drew the icons'
// pictures).
const measure = (name, start) => globalThis.performance?.measure?.(name, { start });
const now = () => globalThis.performance?.now?.() ?? 0;

function parseSvg(markup) {
  const parsed = new DOMParser().parseFromString(markup, 'image/svg+xml');
  const root = parsed.documentElement;
  if (!root || root.localName !== 'svg' || parsed.getElementsByTagName('parsererror').length) {
    throw new Error('Emoji sprite did not contain a root svg element');
  }
  return root;
}

const ROOT_START = /^\uFEFF?\s*(<\?xml[^>]*\?>\s*)?<svg[\s>/]/;
const NOT_SVG = 'Emoji sprite did not contain a root svg element';

/** The text of a response, piece by piece as it arrives, decoded as UTF-8. */
async function* textPieces(response) {
  if (!response.body?.getReader) {
    yield await response.text();
    return;
  }
  const reader = response.body.getReader();
  const decoder = new TextDecoder();
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    // The whole body may come as one chunk: decoding it in pieces keeps each task short.
    for (let at = 0; at < value.length; at += DECODE_PIECE) {
      yield decoder.decode(value.subarray(at, at + DECODE_PIECE), { stream: true });
    }
  }
  const rest = decoder.decode();
  if (rest) yield rest;
}

/**
 * Reads the whole sheet: its root element's start tag, its text, and where each symbol's markup
 * lies in it (id -> [start, end)); a symbol runs to the next one or to the root's end.
 */
async function readSheet(pieces) {
  let text = '';
  let checked = false;
  for await (const piece of pieces) {
    text += piece;
    // Once, on the start alone: the test of the whole joined text would copy it every piece.
    if (!checked && text.length > 512) {
      if (!ROOT_START.test(text.slice(0, 512))) throw new Error(NOT_SVG);
      checked = true;
    }
    // A body already read whole would otherwise be decoded in one task.
    await nextTask();
  }
  if (!ROOT_START.test(text) || text.indexOf('>') < 0) throw new Error(NOT_SVG);
  const tagEnd = text.indexOf('>');
  const tag = text.slice(0, tagEnd + 1).replace(ROOT_START, '<svg ');
  const open = tag.endsWith('/>') ? `${tag.slice(0, -2)}>` : tag;
  parseSvg(`${open}</svg>`);
  const places = new Map();
  if (!tag.endsWith('/>')) {
    const end = Math.max(tagEnd, text.lastIndexOf('</svg>'));
    let sliceStart = now();
    let sliceEnd = tagEnd + SLICE;
    for (let at = text.indexOf(SYMBOL_START, tagEnd); at >= 0 && at < end;) {
      const next = text.indexOf(SYMBOL_START, at + 1);
      const until = next < 0 || next > end ? end : next;
      const id = SYMBOL_ID.exec(text.slice(at, at + 512))?.[1];
      if (id) places.set(id, [at, until]);
      at = next;
      if (at > sliceEnd) {
        measure('emoji-sprite-slice', sliceStart);
        await nextTask();
        sliceStart = now();
        sliceEnd = at + SLICE;
      }
    }
    measure('emoji-sprite-slice', sliceStart);
  }
  return { text, open, places };
}

// Parsing starts once the window shows and has painted a frame, so the slices never stand
// between the library's first paint and the screen; the request itself goes out at once.
function afterFirstPaint() {
  const visible = () => document.visibilityState !== 'hidden';
  const shown = visible()
    ? Promise.resolve()
    : new Promise((resolve) => {
        const onChange = () => {
          if (!visible()) return;
          document.removeEventListener('visibilitychange', onChange);
          resolve();
        };
        document.addEventListener('visibilitychange', onChange);
      });
  return shown.then(() => afterNextFrame());
}

// The read sheet; the symbols parsed so far by id (those no icon uses are outside the document);
// the page's element holding the symbols in use, moved there from the parsed ones; and how many
// icons use each of them.
let sheet = null;
const symbols = new Map();
let pageSheet = null;
const uses = new Map();
// Symbols no icon uses any more leave the page a while after the last icon gave one back, so an
// icon drawn again at once (a list patched, the picker opened again) finds its symbol still there.
const DROP_AFTER = 1000; // ms
let dropTimer = null;

const loaded = () => Boolean(sheet && pageSheet?.isConnected);

// The symbol of `id`, parsed from its markup the first time; null when the sheet has none or its
// markup does not parse (that icon draws nothing, the others draw on).
function symbolOf(id) {
  if (symbols.has(id)) return symbols.get(id);
  let symbol = null;
  const place = sheet.places.get(id);
  if (place) {
    try {
      const root = parseSvg(`${sheet.open}${sheet.text.slice(place[0], place[1])}</svg>`);
      symbol = [...root.children].find((child) => child.id === id) ?? null;
    } catch (error) {
      console.warn('Emoji picture could not be read:', id, error);
    }
  }
  symbols.set(id, symbol);
  return symbol;
}

function putInPage(id) {
  const symbol = symbolOf(id);
  if (symbol && symbol.parentNode !== pageSheet) pageSheet.appendChild(symbol);
}

function dropUnused() {
  dropTimer = null;
  if (!pageSheet) return;
  for (const symbol of [...pageSheet.children]) {
    if (!uses.has(symbol.id)) symbol.remove();
  }
}

/**
 * Puts the symbol of `href` (from `emojiSymbolHref`) into the page while an icon draws it, once the
 * sheet is loaded. The answer gives it back; the symbol leaves the page when no icon uses it.
 */
export function useEmojiSymbol(href) {
  const id = href?.startsWith('#') ? href.slice(1) : '';
  if (!id) return () => {};
  uses.set(id, (uses.get(id) ?? 0) + 1);
  if (loaded()) putInPage(id);
  let given = false;
  return () => {
    if (given) return;
    given = true;
    const left = uses.get(id) - 1;
    if (left > 0) {
      uses.set(id, left);
      return;
    }
    uses.delete(id);
    clearTimeout(dropTimer);
    dropTimer = setTimeout(dropUnused, DROP_AFTER);
  };
}

async function fetchAndInsert(path) {
  const requested = now();
  const response = await fetch(spriteAddress(path));
  if (!response.ok) throw new Error(`Emoji sprite could not be loaded (${response.status})`);
  await afterFirstPaint();
  const parseStart = now();
  sheet = await readSheet(textPieces(response));
  symbols.clear();
  pageSheet?.remove();
  pageSheet = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
  pageSheet.setAttribute('aria-hidden', 'true');
  pageSheet.setAttribute('width', '0');
  pageSheet.setAttribute('height', '0');
  pageSheet.setAttribute('style', SPRITE_STYLE);
  for (const id of uses.keys()) putInPage(id);
  pageSheet.id = SPRITE_ELEMENT_ID;
  document.body.appendChild(pageSheet);
  const inPage = now();
  globalThis.performance?.mark?.('emoji-sprite-in-page');
  measure('emoji-sprite-fetch', requested);
  measure('emoji-sprite-parse', parseStart);
  afterNextFrame().then(() => measure('emoji-sprite-pictures', inPage));
}

/**
 * Makes sure the picture sheet is loaded: resolves once icons can draw from it, rejects when it
 * cannot be loaded. Icons asking at the same time share one load; a failed load is forgotten, so
 * the next icon tries again.
 */
export function loadEmojiSprite(path = emojiSpriteUrl) {
  if (loaded()) return Promise.resolve();
  if (!pending) {
    pending = fetchAndInsert(path)
      .catch((error) => {
        console.warn('Emoji pictures unavailable, emoji are shown as text:', error);
        throw error;
      })
      .finally(() => {
        pending = null;
      });
  }
  return pending;
}
