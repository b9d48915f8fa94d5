// The interface's faces, loaded ahead of their first use.
//
// A page fetches and decodes a face when its text first needs it, on the page's thread. The
// library screen at start shows the regular weight alone, so the first toast (a semibold title)
// waited 40 to 60 ms for its face, in the frame that follows an edit. Loading the interface
// font's weights (tokens.css) once the page has painted moves that wait to where nothing does.

import { nextTask as afterTask } from './frames.js';

// The weight tokens whose faces are loaded.
const INTERFACE_WEIGHTS = ['--weight-regular', '--weight-medium', '--weight-semibold'];

const tokenValue = (style, name) => style.getPropertyValue(name).trim();

/**
 * Loads the interface font (`--font-ui`) at each of its weights, one face a task so that no frame
 * waits for more than one. Answers whether it could ask (a page without `document.fonts` cannot);
 * a face that fails to load is left to load when used, as without this.
 */
export async function warmInterfaceFonts({
  fonts = globalThis.document?.fonts,
  style = globalThis.document && getComputedStyle(globalThis.document.documentElement),
  nextTask = afterTask,
} = {}) {
  const family = style && tokenValue(style, '--font-ui');
  if (typeof fonts?.load !== 'function' || !family) return false;
  for (const weight of INTERFACE_WEIGHTS) {
    const value = tokenValue(style, weight);
    if (!value) continue;
    await nextTask();
    try {
      await fonts.load(`${value} 16px ${family}`, 'a');
    } catch {
      // loaded when first used instead
    }
  }
  return true;
}
