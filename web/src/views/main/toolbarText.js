// Texts of the toolbar that depend on the platform and the settings.
import { keyLabel } from '../../services/platform.js';

/** The search shortcut as shown: trimmed, "command"/"cmd" as ⌘, no blanks around "+". */
export function formatShortcut(text) {
  return String(text ?? '')
    .trim()
    .replace(/command|cmd/gi, '⌘')
    .replace(/\s*\+\s*/g, '+');
}

/** The hint before any setting is read: "⌘F" on macOS, else "Ctrl+F". */
export function defaultShortcut(platform) {
  return platform === 'mac' ? '⌘F' : 'Ctrl+F';
}

/** The search shortcut as the hint shows it on the platform: on Linux with its key names. */
export function searchHint(text, platform) {
  return formatShortcut(keyLabel(text, platform));
}

// The maker's website; a setting of the build.
export const MAKER_WEBSITE = import.meta.env?.VITE_MAKER_WEBSITE || 'https://example.com/pel-loma';

export function websiteAddress(base = MAKER_WEBSITE) {
  const query = 'utm_source=app&utm_medium=menu&utm_campaign=toolbar';
  return `${base}${base.includes('?') ? '&' : '?'}${query}`;
}
