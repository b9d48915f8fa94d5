// GIPHY's attribution lettering and wordmarks, built into the page script as data addresses.
import poweredByWhite from './assets/powered-by-giphy-white.png?inline';
import poweredByBlack from './assets/powered-by-giphy-black.png?inline';
import giphyLogoLight from './assets/giphy-logo-light.svg?inline';
import giphyLogoDark from './assets/giphy-logo-dark.svg?inline';

/** The attribution image for the theme: white lettering on dark, black lettering on light. */
export function poweredByImage(isDark) {
  return isDark ? poweredByWhite : poweredByBlack;
}

/** Wordmarks for the sidebar: `light` is the badge on a dark field, `dark` the bare mark. */
export const GIPHY_WORDMARKS = Object.freeze({
  'giphy-logo-light': giphyLogoLight,
  'giphy-logo-dark': giphyLogoDark,
});
