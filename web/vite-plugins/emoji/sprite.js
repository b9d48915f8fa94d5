// The emoji picture sheet, made at build time from the Noto Emoji pictures of @iconify-json/noto:
// `icons.json` holds each picture's SVG body on a 128 x 128 canvas, `chars.json` maps code
// points ("1f44d-1f3fd", without U+FE0F) to picture names. The sheet holds one `symbol` per
// picture, with the id "emoji-symbol-" + the picture's file stem ("emoji_u1f44d_1f3fd"); the ids
// inside a picture (gradients, clip paths) are prefixed with the symbol's id and "__" so that
// they stay unique once every picture is in one page.

export const SYMBOL_PREFIX = 'emoji-symbol-';
const VIEW_BOX = '0 0 128 128';
const SIZE = 128; // the canvas of every picture, in the set's units

/** "1f44d-1f3fd" -> "emoji_u1f44d_1f3fd" */
export function fileStemOfKey(key) {
  if (!/^[0-9a-f]{4,6}(-[0-9a-f]{4,6})*$/.test(key) || key.split('-').includes('fe0f')) {
    throw new Error(`unexpected code point key in chars.json: "${key}"`);
  }
  return `emoji_u${key.replaceAll('-', '_')}`;
}

/** The sorted file names of every picture ("emoji_u0023_20e3.svg", ...). */
export function spriteNames(chars) {
  return [...new Set(Object.keys(chars).map((key) => `${fileStemOfKey(key)}.svg`))].sort();
}

const escapeRegExp = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** The body of one picture with its ids (and every reference to them) prefixed. */
export function prefixIds(body, prefix, pictureName = prefix) {
  const ids = new Set([...body.matchAll(/\sid="([^"]+)"/g)].map((m) => m[1]));
  const rename = (id) => {
    if (!ids.has(id)) throw new Error(`picture ${pictureName} refers to a missing id "${id}"`);
    return `${prefix}__${id}`;
  };
  if (/\sid='|href='#|url\(['"]/.test(body)) {
    throw new Error(`picture ${pictureName} uses a quoting the sheet builder does not read`);
  }
  const out = body.replace(
    /(\sid=")([^"]+)(")|(url\(#)([^)]+)(\))|(href="#)([^"]+)(")/g,
    (match, a1, id1, a3, b1, id2, b3, c1, id3, c3) => {
      if (id1 !== undefined) return a1 + rename(id1) + a3;
      if (id2 !== undefined) return b1 + rename(id2) + b3;
      return c1 + rename(id3) + c3;
    },
  );
  for (const id of ids) {
    if (new RegExp(`#${escapeRegExp(id)}\\b`).test(out)) {
      throw new Error(`picture ${pictureName} refers to "${id}" in a form left unprefixed`);
    }
  }
  return out;
}

/** The sheet's markup: every picture of `chars` as a symbol, in file-name order. */
export function buildSprite(iconSet, chars) {
  const width = iconSet.width ?? 16;
  const height = iconSet.height ?? 16;
  const byStem = new Map();
  for (const [key, name] of Object.entries(chars)) byStem.set(fileStemOfKey(key), name);
  const parts = [
    '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink">',
  ];
  for (const stem of [...byStem.keys()].sort()) {
    const name = byStem.get(stem);
    const icon = iconSet.icons[name] ?? iconSet.icons[iconSet.aliases?.[name]?.parent];
    if (!icon) throw new Error(`chars.json names a picture that icons.json lacks: ${name}`);
    const w = icon.width ?? width;
    const h = icon.height ?? height;
    if (
      w !== SIZE ||
      h !== SIZE ||
      icon.left ||
      icon.top ||
      icon.rotate ||
      icon.hFlip ||
      icon.vFlip
    ) {
      throw new Error(`picture ${name} is not a plain ${SIZE} x ${SIZE} canvas`);
    }
    const id = SYMBOL_PREFIX + stem;
    parts.push(
      `<symbol id="${id}" viewBox="${VIEW_BOX}">${prefixIds(icon.body, id, name)}</symbol>`,
    );
  }
  parts.push('</svg>');
  return parts.join('\n');
}
