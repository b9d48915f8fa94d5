import { describe, expect, it } from 'vitest';
import { keyLabel, pagePlatform, revealLabel, takesWindowsBehaviour } from './platform.js';

describe('page platform', () => {
  it.each([
    [{ platform: 'MacIntel' }, 'mac'],
    [{ platform: 'Win32' }, 'windows'],
    [{ platform: 'Linux x86_64' }, 'linux'], // the program's WebKitGTK window
    [{ platform: '', userAgent: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15' }, 'linux'],
    [{ userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)' }, 'mac'],
    [{ platform: '', userAgent: '' }, 'other'],
  ])('%j is %s', (nav, platform) => expect(pagePlatform(nav)).toBe(platform));

  it('gives Linux the Windows behaviours, and a Mac or an unknown platform none', () => {
    expect(['mac', 'windows', 'linux', 'other'].map((p) => takesWindowsBehaviour(p))).toEqual([
      false,
      true,
      true,
      false,
    ]);
  });
});

describe('key labels', () => {
  it.each([
    ['Cmd+F', 'Ctrl+F'],
    ['CmdOrCtrl+F', 'Ctrl+F'],
    ['CmdOrCtrl+Alt+1', 'Ctrl+Alt+1'],
    ['CommandOrControl+R', 'Ctrl+R'],
    [' command + shift + K ', 'Ctrl+Shift+K'],
    ['Ctrl+Cmd+F', 'Ctrl+F'],
    ['⌘F', 'Ctrl+F'],
    ['⌘ ⇧ K', 'Ctrl+Shift+K'],
    ['⌥⌘1', 'Alt+Ctrl+1'],
    ['Option+Space', 'Alt+Space'],
    ['Ctrl+Shift+K', 'Ctrl+Shift+K'],
    ['', ''],
  ])('%j reads %j on Linux', (text, label) => expect(keyLabel(text, 'linux')).toBe(label));

  it('leaves the text as it is elsewhere', () => {
    for (const platform of ['mac', 'windows', 'other']) {
      expect(keyLabel('Cmd + Shift + F', platform)).toBe('Cmd + Shift + F');
      expect(keyLabel('⌘F', platform)).toBe('⌘F');
    }
  });

  it('names the file manager in general on Linux only', () => {
    expect(revealLabel('linux')).toBe('Show in folder');
    expect(revealLabel('mac')).toBe('Show in Finder');
  });
});
