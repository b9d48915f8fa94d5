// The emoji picture sheet in the page: one hidden SVG element whose symbols every emoji icon
// draws by reference, and the lookup of an emoji's symbol.
import { emojiSpriteNames, emojiSpriteUrl } from './catalog.js';
import { pictureFileCandidates } from './pictures.js';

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

async function fetchAndInsert(path) {
  const response = await fetch(spriteAddress(path));
  if (!response.ok) throw new Error(`Emoji sprite could not be loaded (${response.status})`);
  const text = await response.text();
  if (document.getElementById(SPRITE_ELEMENT_ID)) return;
  const parsed = new DOMParser().parseFromString(text, 'image/svg+xml');
  const root = parsed.documentElement;
  if (!root || root.localName !== 'svg' || parsed.getElementsByTagName('parsererror').length) {
    throw new Error('Emoji sprite did not contain a root svg element');
  }
  const sprite = document.importNode(root, true);
  sprite.id = SPRITE_ELEMENT_ID;
  sprite.setAttribute('aria-hidden', 'true');
  sprite.setAttribute('width', '0');
  sprite.setAttribute('height', '0');
  sprite.setAttribute('style', SPRITE_STYLE);
  document.body.appendChild(sprite);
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
