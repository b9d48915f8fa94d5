// Which emoji the interface can show without a picture in the sheet. Everything an icon may be
// asked to draw is checked: every catalogue entry, every toned form of a tone-capable entry (and
// of the tone row's waving hand), the tab emoji, the default tag emoji, the fallback, the
// keycaps and the copyright sign.
import { defaultTagEmoji, FALLBACK_EMOJI } from '../../src/views/emoji/defaults.js';
import { applyTone, pictureFileCandidates, SKIN_TONES } from '../../src/views/emoji/pictures.js';

const KEYCAPS = [...'#*0123456789'].map((c) => `${c}\uFE0F\u20E3`);
const COPYRIGHT = '\u00A9\uFE0F';

function emojiToDraw(catalog, categories) {
  const wanted = new Set([FALLBACK_EMOJI, COPYRIGHT, ...KEYCAPS]);
  for (const { emoji } of categories) wanted.add(emoji);
  for (const emoji of Object.values(defaultTagEmoji)) wanted.add(emoji);
  for (const entry of [...catalog, { emoji: '👋', supportsTone: true }]) {
    wanted.add(entry.emoji);
    if (entry.supportsTone) {
      for (const { modifier } of SKIN_TONES) wanted.add(applyTone(entry.emoji, modifier));
    }
  }
  return wanted;
}

/** [{ emoji, file }] for every emoji to draw that has none of its file names in `names`. */
export function missingPictures(catalog, categories, names) {
  const have = new Set(names);
  return [...emojiToDraw(catalog, categories)]
    .map((emoji) => ({ emoji, candidates: pictureFileCandidates(emoji) }))
    .filter(({ candidates }) => !candidates.some((file) => have.has(file)))
    .map(({ emoji, candidates }) => ({ emoji, file: candidates.at(-1) }));
}

/** The tab emoji, default tag emoji and the fallback that the catalogue lacks. */
export function missingFromCatalog(catalog, categories) {
  const have = new Set(catalog.map((e) => e.emoji));
  const wanted = new Set([
    FALLBACK_EMOJI,
    ...categories.map((c) => c.emoji),
    ...Object.values(defaultTagEmoji),
  ]);
  return [...wanted].filter((emoji) => !have.has(emoji));
}
