// Skin tones and the file names of emoji pictures. Plain functions: the build's check of the
// picture sheet uses them too, so the page and the check agree on which picture an emoji takes.

export const SKIN_TONES = Object.freeze([
  { name: 'Default', modifier: '' },
  { name: 'Light', modifier: '\u{1F3FB}' },
  { name: 'Medium-Light', modifier: '\u{1F3FC}' },
  { name: 'Medium', modifier: '\u{1F3FD}' },
  { name: 'Medium-Dark', modifier: '\u{1F3FE}' },
  { name: 'Dark', modifier: '\u{1F3FF}' },
]);

/**
 * Puts a skin-tone modifier right after the first code point (dropping a U+FE0F there), as
 * Unicode's emoji modifier sequences do: "🧑‍🍳" becomes "🧑🏽‍🍳".
 */
export function applyTone(emoji, modifier) {
  if (!modifier) return emoji;
  const points = [...emoji];
  if (!points.length) return emoji;
  const rest = points.slice(1);
  if (rest[0] === '\uFE0F') rest.shift();
  return points[0] + modifier + rest.join('');
}

/**
 * The picture file names an emoji may have, best first: its code points as lower-case hex of at
 * least four digits joined by "_", then the same without U+FE0F ("emoji_u00a9.svg").
 */
export function pictureFileCandidates(emoji) {
  const points = [...String(emoji ?? '')].map((c) =>
    c.codePointAt(0).toString(16).padStart(4, '0'),
  );
  if (!points.length) return [];
  const name = (list) => `emoji_u${list.join('_')}.svg`;
  const full = name(points);
  const bare = name(points.filter((p) => p !== 'fe0f'));
  return bare === full ? [full] : [full, bare];
}
