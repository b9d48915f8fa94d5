import { beforeEach, describe, expect, it, vi } from 'vitest';
import source from './prepaint.js?raw';

function systemPrefersDark(dark) {
  vi.spyOn(window, 'matchMedia').mockImplementation((query) => ({
    matches: query === '(prefers-color-scheme: dark)' ? dark : false,
    media: query,
    addEventListener() {},
    removeEventListener() {},
  }));
}

const runPrepaint = () => new Function(source)();
const root = () => document.documentElement;

describe('pre-paint theme script', () => {
  beforeEach(() => {
    localStorage.clear();
    root().className = 'dark';
    root().removeAttribute('style');
    document.body.removeAttribute('style');
  });

  it.each([
    // stored value, system dark, painted dark
    [null, true, true],
    [null, false, false],
    ['system', true, true],
    ['system', false, false],
    ['dark', false, true],
    ['light', true, false],
    ['Dark', true, false],
    ['', true, false],
    ['sepia', true, false],
  ])('stored %j with a dark system %s paints dark: %s', (stored, systemDark, dark) => {
    if (stored !== null) localStorage.setItem('theme-preference', stored);
    systemPrefersDark(systemDark);
    runPrepaint();
    expect(root().classList.contains('dark')).toBe(dark);
    const background = dark ? '#0E1117' : '#F4F6FA';
    expect(root().style.backgroundColor.toUpperCase()).toBe(background);
    expect(root().style.colorScheme).toBe('dark light');
    expect(document.body.style.backgroundColor.toUpperCase()).toBe(background);
  });

  it('leaves the markup alone when storage cannot be read', () => {
    vi.stubGlobal('localStorage', {
      getItem() {
        throw new DOMException('storage disabled', 'SecurityError');
      },
    });
    systemPrefersDark(false);
    expect(runPrepaint).not.toThrow();
    expect(root().classList.contains('dark')).toBe(true);
    expect(root().style.backgroundColor).toBe('');
  });
});
