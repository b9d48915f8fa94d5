import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installPageDouble } from '../test/pageDouble.js';
import { createThemeManager, updateWindowIcon } from './theme.js';

// A system appearance the test can switch, as the media query reports it.
function systemAppearance(dark) {
  const listeners = new Set();
  const media = {
    matches: dark,
    addEventListener: (_, listener) => listeners.add(listener),
    removeEventListener: (_, listener) => listeners.delete(listener),
  };
  vi.spyOn(window, 'matchMedia').mockReturnValue(media);
  return {
    switchTo(next) {
      media.matches = next;
      for (const listener of listeners) listener({ matches: next });
    },
  };
}

const rootIsDark = () => document.documentElement.classList.contains('dark');

describe('theme manager', () => {
  let page;
  beforeEach(() => {
    localStorage.clear();
    document.documentElement.className = '';
    page = installPageDouble({ commands: { set_window_icon: null } });
  });
  afterEach(() => page.uninstall());

  it.each([
    // stored, manager reads, system dark, dark after install
    [null, 'system', true, true],
    [null, 'system', false, false],
    ['dark', 'dark', false, true],
    ['light', 'light', true, false],
    ['sepia', 'system', true, true],
  ])(
    'stored %j is read as %s (system dark %s: dark %s), and is not written back by installing',
    (stored, read, sysDark, dark) => {
      if (stored !== null) localStorage.setItem('theme-preference', stored);
      systemAppearance(sysDark);
      const theme = createThemeManager();
      expect(theme.getSavedTheme()).toBe(read);
      expect(theme.theme.value).toBe(read);
      expect(theme.isDark.value).toBe(dark);
      expect(rootIsDark()).toBe(dark);
      expect(localStorage.getItem('theme-preference')).toBe(stored);
    },
  );

  it('stores what setTheme applies, and start-up writes "system" for an unknown value', async () => {
    localStorage.setItem('theme-preference', 'sepia');
    systemAppearance(false);
    const theme = createThemeManager();
    theme.setTheme(theme.getSavedTheme());
    expect(localStorage.getItem('theme-preference')).toBe('system');
    theme.setTheme('dark');
    expect(localStorage.getItem('theme-preference')).toBe('dark');
    expect(rootIsDark()).toBe(true);
    await page.flush();
    expect(page.invocations('set_window_icon').map((c) => c.args)).toEqual([
      { isDark: false },
      { isDark: false },
      { isDark: true },
    ]);
  });

  it('follows the system appearance only while the preference is "system"', async () => {
    const system = systemAppearance(false);
    const theme = createThemeManager();
    system.switchTo(true);
    expect(rootIsDark()).toBe(true);
    expect(theme.isDark.value).toBe(true);
    await page.flush();
    expect(page.argsOf('set_window_icon')).toEqual({ isDark: true });

    theme.setTheme('light');
    await page.flush();
    const iconCalls = page.invocations('set_window_icon').length;
    system.switchTo(false);
    system.switchTo(true);
    expect(rootIsDark()).toBe(false);
    await page.flush();
    expect(page.invocations('set_window_icon')).toHaveLength(iconCalls);
  });

  it('lets a storage failure reach the caller', () => {
    systemAppearance(false);
    const theme = createThemeManager();
    vi.spyOn(window.localStorage, 'setItem').mockImplementation(() => {
      throw new DOMException('quota', 'QuotaExceededError');
    });
    expect(() => theme.setTheme('dark')).toThrow('quota');
  });
});

describe('window icon update', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it.each([
    ['answers in time', 1999, (resolve) => resolve(null), []],
    ['answers late', 2000, (resolve) => resolve(null), ['Window icon update timed out']],
    [
      'fails',
      10,
      (_, reject) => reject('Window not found: main'),
      ['Failed to update window icon:'],
    ],
  ])('writes the right warning when the command %s', async (_, afterMs, settle, warnings) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    let resolve;
    let reject;
    const send = vi.fn(() => new Promise((res, rej) => ((resolve = res), (reject = rej))));
    updateWindowIcon(true, send);
    await vi.advanceTimersByTimeAsync(afterMs);
    settle(resolve, reject);
    await vi.advanceTimersByTimeAsync(5000);
    expect(send).toHaveBeenCalledWith('set_window_icon', { isDark: true });
    expect(warn.mock.calls.map((call) => call[0])).toEqual(warnings);
  });
});
