import { beforeEach, describe, expect, it, vi } from 'vitest';
import {
  STORAGE_KEYS,
  readGridSize,
  readGuidedTourDismissed,
  readMediaTypeFilter,
  readPanelWidth,
  readTagsVisible,
  writeGridSize,
  writeGuidedTourDismissed,
  writePanelWidth,
} from './storage.js';

const failingStorage = () => {
  const fail = () => {
    throw new DOMException('denied', 'SecurityError');
  };
  vi.stubGlobal('localStorage', { getItem: fail, setItem: fail, removeItem: fail });
};

describe('stored view choices', () => {
  beforeEach(() => localStorage.clear());

  it.each([
    ['media type filter', STORAGE_KEYS.mediaTypeFilter, readMediaTypeFilter, 'webp', 'all'],
    ['grid size', STORAGE_KEYS.gridSize, readGridSize, 'L', 'M'],
    ['tags visible', STORAGE_KEYS.tagsVisible, readTagsVisible, 'false', true],
    ['tour dismissed', STORAGE_KEYS.guidedTourDismissed, readGuidedTourDismissed, 'true', false],
  ])(
    '%s: reads a valid value, and the default when missing, invalid or unreadable',
    (_, key, read, valid, fallback) => {
      expect(read()).toBe(fallback);
      localStorage.setItem(key, valid);
      expect(read()).not.toBe(fallback);
      localStorage.setItem(key, 'garbage');
      expect(read()).toBe(fallback);
      localStorage.setItem(key, valid);
      failingStorage();
      expect(read()).toBe(fallback);
    },
  );

  it('writes quietly and removes the tour mark when the tour is started again', () => {
    writeGridSize('S');
    writeGuidedTourDismissed(true);
    expect(localStorage.getItem('pel-loma-grid-size')).toBe('S');
    expect(localStorage.getItem('pel-loma-guided-tour-dismissed')).toBe('true');
    writeGuidedTourDismissed(false);
    expect(localStorage.getItem('pel-loma-guided-tour-dismissed')).toBeNull();
    failingStorage();
    expect(writeGridSize('L')).toBe(false);
  });
});

describe('saved panel widths', () => {
  beforeEach(() => localStorage.clear());

  it.each([
    ['300', 300],
    ['180', 180],
    ['420', 420],
    ['179', null],
    ['421', null],
    ['300.5', null],
    ['wide', null],
    ['', null],
  ])('%j within 180..420 gives %s', (stored, width) => {
    localStorage.setItem(STORAGE_KEYS.leftSidebarWidth, stored);
    expect(readPanelWidth(STORAGE_KEYS.leftSidebarWidth, 180, 420)).toBe(width);
  });

  it('warns and carries on when the storage fails', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(writePanelWidth(STORAGE_KEYS.rightSidebarWidth, 311.6)).toBe(true);
    expect(localStorage.getItem(STORAGE_KEYS.rightSidebarWidth)).toBe('312');
    failingStorage();
    expect(readPanelWidth(STORAGE_KEYS.rightSidebarWidth, 200, 500)).toBeNull();
    expect(writePanelWidth(STORAGE_KEYS.rightSidebarWidth, 300)).toBe(false);
    expect(warn.mock.calls.map((c) => c[0])).toEqual([
      'Failed to load saved width from localStorage: ',
      'Failed to save width to localStorage: ',
    ]);
  });
});
