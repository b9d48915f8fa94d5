// How the settings page shows keyboard shortcuts. The native menu owns the accelerators; this only
// displays them: with the macOS symbols on macOS, with Linux's key names on Linux.
import { keyLabel, pagePlatform } from '../../services/platform.js';

const MODIFIER_ORDER = ['ctrl', 'alt', 'shift', 'cmdorctrl', 'cmd'];
const MAC_SYMBOLS = { cmdorctrl: '⌘', cmd: '⌘', ctrl: '⌃', alt: '⌥', option: '⌥', shift: '⇧' };

export function shortcutText(shortcut, mac = pagePlatform() === 'mac') {
  const text = String(shortcut ?? '')
    .trim()
    .replace(/\s*\+\s*/g, '+')
    .replace(/command/gi, 'Cmd')
    .replace(/control/gi, 'Ctrl');
  if (text === '') return '';
  if (/[⌘⌥⌃⇧]/.test(text)) return text.replace(/\s+/g, '');
  const parts = text.split('+').filter((part) => part !== '');
  const key = parts.pop() ?? '';
  if (!mac) return [...parts, key].join('+');
  const rank = (name) => MODIFIER_ORDER.indexOf(name.toLowerCase()); // -1 (unknown) sorts first
  const modifiers = [...parts].sort((a, b) => rank(a) - rank(b));
  return modifiers.map((m) => MAC_SYMBOLS[m.toLowerCase()] ?? m).join('') + key;
}

/** A shortcut as the platform shows it ("CmdOrCtrl+Alt+1": ⌥⌘1 on macOS, Ctrl+Alt+1 on Linux). */
export function shortcutLabel(shortcut, platform = pagePlatform()) {
  return shortcutText(keyLabel(shortcut, platform), platform === 'mac');
}
