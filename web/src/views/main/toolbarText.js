// Texts of the toolbar that depend on the platform and the settings.

/** The search shortcut as shown: trimmed, "command"/"cmd" as ⌘, no blanks around "+". */
export function formatShortcut(text) {
  return String(text ?? '')
    .trim()
    .replace(/command|cmd/gi, '⌘')
    .replace(/\s*\+\s*/g, '+');
}

export function defaultShortcut(platform) {
  return platform.includes('mac') ? '⌘F' : 'Ctrl+F';
}

// The maker's website; a setting of the build.
export const MAKER_WEBSITE = import.meta.env?.VITE_MAKER_WEBSITE || 'https://example.com/pel-loma';

export function websiteAddress(base = MAKER_WEBSITE) {
  const query = 'utm_source=app&utm_medium=menu&utm_campaign=toolbar';
  return `${base}${base.includes('?') ? '&' : '?'}${query}`;
}
