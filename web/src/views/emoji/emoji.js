// Tag decorations: the emoji catalogue of the picker, the default emoji of a tag word, the stored
// form "emoji:<emoji>" in the library's tag_colors, and the search over the catalogue.
import { emojiCatalog, emojiCategories } from './catalog.js';
import { defaultTagEmoji, FALLBACK_EMOJI } from './defaults.js';

export { emojiCatalog, emojiCategories, defaultTagEmoji, FALLBACK_EMOJI };
export { SKIN_TONES, applyTone } from './pictures.js';
export { emojiSymbolHref, loadEmojiSprite } from './sprite.js';

const MAX_TEXT = 100; // characters

const charCount = (text) => [...text].length;

export function getDefaultEmojiForTag(tag) {
  const key = String(tag ?? '')
    .trim()
    .toLowerCase();
  if (!key || charCount(key) > MAX_TEXT) return FALLBACK_EMOJI;
  return Object.hasOwn(defaultTagEmoji, key) ? defaultTagEmoji[key] : FALLBACK_EMOJI;
}

export function parseDecoration(stored) {
  const text = typeof stored === 'string' ? stored : '';
  if (!text.startsWith('emoji:')) return { type: 'emoji', value: FALLBACK_EMOJI };
  const value = text.slice('emoji:'.length).split(':color:')[0].trim();
  return { type: 'emoji', value: value || FALLBACK_EMOJI };
}

export const formatDecoration = (record) => `emoji:${record?.value ?? ''}`;

export function decorationOfTag(tag, decorations) {
  if (decorations && Object.hasOwn(decorations, tag) && decorations[tag] != null) {
    return parseDecoration(decorations[tag]);
  }
  return { type: 'emoji', value: getDefaultEmojiForTag(tag) };
}

// Scores of one query word against an entry; the first rule that applies counts.
function wordScore(word, name, keywords) {
  if (name === word) return 1000;
  if (name.startsWith(word)) return 100;
  if (name.includes(word)) return 50;
  if (keywords.includes(word)) return 80;
  if (keywords.some((k) => k.includes(word))) return 20;
  return 0;
}

export function searchEmojis(query, catalog = emojiCatalog) {
  const text = String(query ?? '');
  if (charCount(text) > MAX_TEXT) return [];
  const words = text.toLowerCase().trim().split(/\s+/).filter(Boolean);
  if (!words.length) return [];
  const scored = [];
  catalog.forEach((entry, index) => {
    const name = entry.name.toLowerCase();
    const keywords = entry.keywords.map((k) => k.toLowerCase());
    let total = 0;
    for (const word of words) {
      const score = wordScore(word, name, keywords);
      if (!score) return;
      total += score;
    }
    scored.push({ entry, index, total });
  });
  scored.sort((a, b) => b.total - a.total || a.index - b.index);
  const seen = new Set();
  return scored
    .map((s) => s.entry)
    .filter((entry) => !seen.has(entry.emoji) && seen.add(entry.emoji));
}

export const getEmojisByCategory = (category) =>
  emojiCatalog.filter((e) => e.category === category);
