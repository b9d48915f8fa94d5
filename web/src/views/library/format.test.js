import { afterEach, describe, expect, it } from 'vitest';
import {
  displayName,
  fileAddress,
  folderLabel,
  fpsValue,
  inspectorSize,
  lengthText,
  showsFileNameLine,
  sizeText,
  tagBadges,
  typeLabel,
} from './format.js';

describe('library display values', () => {
  afterEach(() => delete globalThis.__PEL__);

  it('names items and decides the file-name line', () => {
    expect(displayName({ title: '', fileName: 'Cat.GIF' })).toBe('Cat');
    expect(displayName({ title: 'Hi', fileName: 'a.webp' })).toBe('Hi');
    for (const title of ['a.gif', 'a', '   ', '']) {
      expect(showsFileNameLine({ title, fileName: 'a.gif' })).toBe(false);
    }
    expect(showsFileNameLine({ title: 'Other', fileName: 'a.gif' })).toBe(true);
    expect(typeLabel({ fileName: 'x.WebP' })).toBe('WEBP');
    expect(typeLabel({ fileName: 'x.png' })).toBe('GIF');
    expect(typeLabel({ fileType: 'webp', fileName: 'x.gif' })).toBe('WEBP');
  });

  it.each([
    [0, '0 KB'],
    [undefined, '0 KB'],
    [1048576, '1.00 MB'],
    [1048575, '1024.0 KB'],
    [1536, '1.5 KB'],
  ])('grid size of %s bytes is %s', (bytes, text) => expect(sizeText(bytes)).toBe(text));

  it.each([
    [0, '0 Bytes'],
    [500, '500 Bytes'],
    [1536, '1.5 KB'],
    [2500000, '2.38 MB'],
  ])('details size of %s bytes is %s', (bytes, text) => expect(inspectorSize(bytes)).toBe(text));

  it('times, rates and badges', () => {
    expect(fpsValue({ frameCount: 10, durationMs: 1000 })).toBe(10);
    expect(fpsValue({ frameCount: 10, durationMs: 0 })).toBeNull();
    expect(lengthText(61500)).toBe('1:01');
    expect(lengthText(999)).toBe('0:00');
    expect(lengthText(0)).toBe('—');
    expect(tagBadges(['a', 'favorite', 'b', 'c', 'd', 'e'])).toEqual({
      shown: ['a', 'b', 'c'],
      more: 2,
    });
  });

  it('labels folders by display name only for a real containing folder', () => {
    const folders = [{ path: '/gifs/fun/', displayName: 'Fun' }];
    expect(folderLabel({ filePath: '/gifs/fun/x/a.gif' }, folders)).toBe('Fun');
    expect(folderLabel({ filePath: '/gifs/funny/a.gif' }, folders)).toBe('funny');
    expect(folderLabel({ filePath: 'C:\\g\\b.gif' }, [])).toBe('g');
    expect(folderLabel({ filePath: 'a.gif' }, [])).toBe('—');
    expect(folderLabel({}, folders)).toBe('—');
  });

  it('turns paths into addresses inside and outside the shell', () => {
    expect(fileAddress('HTTPS://x/y.gif')).toBe('HTTPS://x/y.gif');
    expect(fileAddress('/a b/c.gif')).toBe('asset://localhost/%2Fa%20b%2Fc.gif');
    globalThis.__PEL__ = { convertFileSrc: (p) => `asset://localhost${p}` };
    expect(fileAddress('/a.gif')).toBe('asset://localhost/a.gif');
    globalThis.__PEL__ = {
      convertFileSrc: () => {
        throw new Error('no');
      },
    };
    expect(fileAddress('/a.gif')).toBe('asset://localhost/%2Fa.gif');
  });
});
