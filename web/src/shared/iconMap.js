// Icon names of the interface. Most are Material Symbols ligatures; a few names are aliases for a
// ligature (with its fill), and eleven are drawn symbols of the icon sprite.

export const ICON_ALIASES = Object.freeze({
  favorites: { ligature: 'favorite', fill: 0 },
  favorite_filled: { ligature: 'heart_minus', fill: 1 },
  folder: { ligature: 'folder', fill: 0 },
  recent: { ligature: 'schedule', fill: 0 },
  refresh: { ligature: 'refresh', fill: 0 },
  search: { ligature: 'search', fill: 0 },
  tag: { ligature: 'sell', fill: 0 },
  trash: { ligature: 'delete', fill: 0 },
  eye: { ligature: 'visibility', fill: 0 },
  'eye-slash': { ligature: 'visibility_off', fill: 0 },
});

export const DRAWN_ICONS = Object.freeze([
  'box',
  'dropbox',
  'custom-google-drive',
  'icloud',
  'mega',
  'nextcloud',
  'onedrive',
  'pcloud',
  'sticker',
  'sticker_add',
  'sticker_remove',
]);

/** The Material Symbols ligature and fill for a name; unknown names are their own ligature. */
export function materialIcon(name) {
  return ICON_ALIASES[name] ?? { ligature: name, fill: 0 };
}

export function isDrawnIcon(name) {
  return DRAWN_ICONS.includes(name);
}
