// The emoji picture sheet in the page: one hidden SVG element whose symbols every emoji icon
// draws by reference, and the lookup of an emoji's symbol.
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

// The sheet is about 25 MB of markup. Read, parsed and inserted whole it held the page for well
// over a second (decoding the text, the parse, then the style pass over every inserted element).
// So it is read as it arrives and goes in by slices of whole symbols (the sheet holds one symbol a
// line), each parsed, appended and styled in a task of its own, into a hidden root that is in the
// page from the first slice on but gets its id, and so counts as loaded, only when the last is in.
const SLICE = 128 * 1024; // characters of markup per task
const SYMBOL_START = '\n<symbol ';
const DECODE_PIECE = 1024 * 1024; // bytes of the response decoded at a time

// User Timing entries of each load (ms since the page started), for the performance figures:
// "emoji-sprite-fetch" (request to the whole sheet read); one "emoji-sprite-slice" per slice (one
// task: its parse, insertion and style pass); "emoji-sprite-parse" (from the first frame after the
// window showed to the sheet in the page); the mark "emoji-sprite-in-page"; and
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
 * Reads the sheet as it arrives and parses it by slices of whole symbols into a hidden root put
 * into the page at once: `onRoot` gets the root, the answer tells whether the load ran to its end
 * (false when a sheet with the final id appeared meanwhile).
 */
async function parseInSlices(pieces, onRoot) {
  let buffer = '';
  let open = null;
  let root = null;
  let ended = false;
  const slice = async (markup) => {
    if (!markup) return;
    const sliceStart = now();
    root.append(...parseSvg(`${open}${markup}</svg>`).childNodes);
    // Styles the new elements now, inside this task, rather than in one pass at the next frame.
    root.getBoundingClientRect();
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
      root = document.adoptNode(parseSvg(`${open}</svg>`));
      onRoot(root);
      buffer = buffer.slice(tagEnd + 1);
    }
    if (ended) continue;
    let from = 0;
    for (let cut; (cut = buffer.indexOf(SYMBOL_START, from + SLICE)) > 0; from = cut) {
      await slice(buffer.slice(from, cut));
      if (document.getElementById(SPRITE_ELEMENT_ID)) return false;
    }
    buffer = buffer.slice(from);
  }
  if (!root) throw new Error(NOT_SVG);
  if (!ended) {
    const end = buffer.lastIndexOf('</svg>');
    await slice(end < 0 ? buffer : buffer.slice(0, end));
  }
  return !document.getElementById(SPRITE_ELEMENT_ID);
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

async function fetchAndInsert(path) {
  const requested = now();
  const response = await fetch(spriteAddress(path));
  if (!response.ok) throw new Error(`Emoji sprite could not be loaded (${response.status})`);
  await afterFirstPaint();
  if (document.getElementById(SPRITE_ELEMENT_ID)) return;
  const parseStart = now();
  let sprite = null;
  try {
    const complete = await parseInSlices(textPieces(response), (root) => {
      sprite = root;
      sprite.setAttribute('aria-hidden', 'true');
      sprite.setAttribute('width', '0');
      sprite.setAttribute('height', '0');
      sprite.setAttribute('style', SPRITE_STYLE);
      document.body.appendChild(sprite);
    });
    // Another copy of the sheet that appeared meanwhile wins; this one is dropped.
    if (!complete) return sprite.remove();
  } catch (error) {
    sprite?.remove();
    throw error;
  }
  sprite.id = SPRITE_ELEMENT_ID;
  const inPage = now();
  globalThis.performance?.mark?.('emoji-sprite-in-page');
  measure('emoji-sprite-fetch', requested);
  measure('emoji-sprite-parse', parseStart);
  afterNextFrame().then(() => measure('emoji-sprite-pictures', inPage));
}

/**
 * Makes sure the picture sheet is in the page: resolves once it is, rejects when it cannot be
 * loaded. Icons asking at the same time share one load; a failed load is forgotten, so the next
 * icon tries again.
 */
export function loadEmojiSprite(path = emojiSpriteUrl) {
  if (document.getElementById(SPRITE_ELEMENT_ID)) return Promise.resolve();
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
