// Opens a GIPHY result's page in the system browser. The address comes from a provider's answer, so
// only web addresses are handed on: a file or script address in a result must not open anything.
import { openUrl } from '../../platform/page.js';

export function isWebAddress(url) {
  if (typeof url !== 'string' || url.trim() === '') return false;
  try {
    const { protocol } = new URL(url.trim());
    return protocol === 'http:' || protocol === 'https:';
  } catch {
    return false;
  }
}

/** Hands the address to the shell; without the shell, or when it fails, to a new browsing context. */
export async function openExternalLink(url, { open = openUrl, win = globalThis.window } = {}) {
  if (!isWebAddress(url)) return;
  const address = url.trim();
  if (globalThis.__PEL__) {
    try {
      await open(address);
      return;
    } catch (error) {
      console.error('Failed to open external GIF source link:', error);
    }
  }
  win?.open?.(address, '_blank', 'noopener');
}
