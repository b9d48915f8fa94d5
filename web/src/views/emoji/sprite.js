// The emoji pictures of the page. The whole picture sheet (3,700 symbols, about 138,000 SVG
// elements) is read once and kept out of the document; the page's one hidden SVG element holds only
// the symbols that icons on screen draw by reference. With the whole sheet in the document, every
// full restyle of the page (the first use of a font face, for one) restyled all of it: over a second
// each time.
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

// The sheet is about 25 MB of markup. Parsed whole it held the page for well over a second, so it
// is read as it arrives and parsed by slices of whole symbols (the sheet holds one symbol a line),
// each in a task of its own, into a root outside the document.
const SLICE = 128 * 1024; // characters of markup per task
const SYMBOL_START = '\n<symbol ';
const DECODE_PIECE = 1024 * 1024; // bytes of the response decoded at a time

// User Timing entries of each load (ms since the page started), for the performance figures:
// "emoji-sprite-fetch" (request to the whole sheet read); one "emoji-sprite-slice" per slice (one
// task: its parse); "emoji-sprite-parse" (from the first frame after the window showed to the
// sheet read); the mark "emoji-sprite-in-page" (icons can draw from then on); and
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

/** Reads the sheet as it arrives and parses it by slices of whole symbols into one detached root. */
async function parseInSlices(pieces) {
  let buffer = '';
  let open = null;
  let root = null;
  let ended = false;
  const slice = async (markup) => {
    if (!markup) return;
    const sliceStart = now();
    root.append(...parseSvg(`${open}${markup}</svg>`).childNodes);
    measure('emoji-sprite-slice', sliceStart);
    await nextTask();
  };
  for await (const piece of pieces) {
    buffer += piece;
    if (!root) {
      const tagEnd = buffer.indexOf('>');
      if (buffer.length > 512 && !ROOT_START.test(buffer)) throw new Error(NOT_SVG);
      if (tagEnd < 0) continue;
      if (!ROOT_START.test(buffer)) throw new Error(NOT_SVG);
      const tag = buffer.slice(0, tagEnd + 1).replace(ROOT_START, '<svg ');
      ended = tag.endsWith('/>');
      open = ended ? `${tag.slice(0, -2)}>` : tag;
      root = parseSvg(`${open}</svg>`);
      buffer = buffer.slice(tagEnd + 1);
    }
    if (ended) continue;
    let from = 0;
    for (let cut; (cut = buffer.indexOf(SYMBOL_START, from + SLICE)) > 0; from = cut) {
      await slice(buffer.slice(from, cut));
    }
    buffer = buffer.slice(from);
  }
  if (!root) throw new Error(NOT_SVG);
  if (!ended) {
    const end = buffer.lastIndexOf('</svg>');
    await slice(end < 0 ? buffer : buffer.slice(0, end));
  }
  return root;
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

// The read sheet's symbols by id (those no icon uses are outside the document); the page's element
// holding the symbols in use, moved there from the read sheet; and how many icons use each of them.
let symbols = null;
let pageSheet = null;
const uses = new Map();
// Symbols no icon uses any more leave the page a while after the last icon gave one back, so an
// icon drawn again at once (a list patched, the picker opened again) finds its symbol still there.
const DROP_AFTER = 1000; // ms
let dropTimer = null;

const loaded = () => Boolean(symbols && pageSheet?.isConnected);

function putInPage(id) {
  const symbol = symbols.get(id);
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
  const root = await parseInSlices(textPieces(response));
  symbols = new Map();
  for (const symbol of root.children) {
    if (symbol.localName === 'symbol' && symbol.id) symbols.set(symbol.id, symbol);
  }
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
