// @vitest-environment node
// The generated emoji catalogue and picture sheet, from the real data packages and from small
// stand-ins where a fault has to be shown.
import { describe, expect, it } from 'vitest';
import { CATEGORIES } from './catalog.js';
import { missingFromCatalog, missingPictures } from './coverage.js';
import { loadEmojiData, readJson } from './index.js';
import { buildSprite, fileStemOfKey, prefixIds, spriteNames } from './sprite.js';

const { catalog, names } = loadEmojiData();
const hex = (text) => [...text].map((c) => c.codePointAt(0).toString(16).toUpperCase());
const entry = (emoji) => catalog.find((e) => e.emoji === emoji);

describe('emoji catalogue', () => {
  it('has the eight categories in order, each close to its planned size', () => {
    const planned = [136, 129, 158, 127, 109, 118, 180, 232];
    const counts = CATEGORIES.map((c) => catalog.filter((e) => e.category === c.name).length);
    counts.forEach((n, i) =>
      expect(Math.abs(n - planned[i])).toBeLessThanOrEqual(planned[i] * 0.1),
    );
    const order = [...new Set(catalog.map((e) => e.category))];
    expect(order).toEqual(CATEGORIES.map((c) => c.name));
    expect(catalog.length).toBeGreaterThan(1100);
    expect(catalog.length).toBeLessThan(1300);
  });

  it('gives every entry a short name and two to four lower-case keywords', () => {
    for (const e of catalog) {
      expect([...e.name].length).toBeLessThanOrEqual(36);
      expect(e.keywords.length).toBeGreaterThanOrEqual(2);
      expect(e.keywords.length).toBeLessThanOrEqual(4);
      for (const k of e.keywords) expect(k).toBe(k.toLowerCase());
      expect(e.emoji).not.toMatch(/[\u{1F3FB}-\u{1F3FF}]/u);
    }
  });

  it('starts each category with its planned first entry and ends with the pirate flag', () => {
    const firsts = CATEGORIES.map((c) => catalog.find((e) => e.category === c.name).emoji);
    expect(firsts).toEqual(['😀', '👍', '🐶', '🍎', '🚗', '⚽', '📱', '💯']);
    expect(catalog.at(-1)).toMatchObject({ name: 'Pirate Flag' });
    expect(hex(catalog.at(-1).emoji)).toEqual(['1F3F4', '200D', '2620', 'FE0F']);
  });

  it('keeps real joiner sequences and variation selectors', () => {
    expect(hex(entry('🧑\u200d🍳').emoji)).toEqual(['1F9D1', '200D', '1F373']);
    expect(entry('🧑\u200d🍳')).toMatchObject({ name: 'Cook', supportsTone: true });
    expect(hex(entry('✌️').emoji)).toEqual(['270C', 'FE0F']);
    expect(entry('✌️').supportsTone).toBe(true);
    expect(entry('👍')).toMatchObject({ name: 'Thumbs Up', supportsTone: true });
    expect(entry('🐶').supportsTone).toBeUndefined();
    for (const emoji of ['❤️', '🕵️', '©️', '#️⃣', '🆕', '🦄', '🌮', '👻']) {
      expect(entry(emoji), emoji).toBeDefined();
    }
    expect(catalog.filter((e) => e.emoji === '👍')).toHaveLength(2);
  });

  it('holds every tab emoji, default tag emoji and the fallback', () => {
    expect(missingFromCatalog(catalog, CATEGORIES)).toEqual([]);
    expect(missingFromCatalog([], CATEGORIES)).toContain('🆕');
  });
});

describe('emoji picture sheet', () => {
  it('names pictures by their code points, sorted', () => {
    expect(names[0]).toBe('emoji_u0023_20e3.svg');
    expect(names).toContain('emoji_u00a9.svg');
    expect(names).toContain('emoji_u1f9d1_1f3fd_200d_1f373.svg');
    expect([...names].sort()).toEqual(names);
    expect(names.length).toBeGreaterThan(3700);
    expect(fileStemOfKey('1f44d-1f3fd')).toBe('emoji_u1f44d_1f3fd');
    expect(() => fileStemOfKey('270c-fe0f')).toThrow();
    expect(spriteNames({ '00a9': 'c', 2122: 'tm' })).toEqual([
      'emoji_u00a9.svg',
      'emoji_u2122.svg',
    ]);
  });

  it('has a picture for everything an icon may draw, toned forms included', () => {
    expect(missingPictures(catalog, CATEGORIES, names)).toEqual([]);
  });

  it('reports what has no picture, so the build stops', () => {
    const without = names.filter(
      (n) => n !== 'emoji_u1f9d1_1f3ff_200d_1f373.svg' && n !== 'emoji_u00a9.svg',
    );
    expect(missingPictures(catalog, CATEGORIES, without)).toEqual([
      { emoji: '©️', file: 'emoji_u00a9.svg' },
      { emoji: '🧑🏿\u200d🍳', file: 'emoji_u1f9d1_1f3ff_200d_1f373.svg' },
    ]);
  });

  it('stops the build when the picture set lacks one', () => {
    const read = (specifier) => {
      const value = readJson(specifier);
      if (specifier.endsWith('chars.json')) delete value['00a9'];
      return value;
    };
    expect(() => loadEmojiData(read)).toThrow(
      'emoji without a picture in the Noto set: ©️ (emoji_u00a9.svg)',
    );
  });

  it('prefixes the ids inside a picture and every reference to them', () => {
    const body =
      '<defs><linearGradient id="g"/><clipPath id="c"/></defs><path fill="url(#g)" clip-path="url(#c)" fill-opacity="1"/><use href="#c"/><use xlink:href="#g"/><path fill="#ff0000"/>';
    expect(prefixIds(body, 'emoji-symbol-emoji_u1f600')).toBe(
      '<defs><linearGradient id="emoji-symbol-emoji_u1f600__g"/><clipPath id="emoji-symbol-emoji_u1f600__c"/></defs>' +
        '<path fill="url(#emoji-symbol-emoji_u1f600__g)" clip-path="url(#emoji-symbol-emoji_u1f600__c)" fill-opacity="1"/>' +
        '<use href="#emoji-symbol-emoji_u1f600__c"/><use xlink:href="#emoji-symbol-emoji_u1f600__g"/><path fill="#ff0000"/>',
    );
    expect(() => prefixIds('<path fill="url(#nowhere)"/>', 'p')).toThrow('missing id "nowhere"');
  });

  it('builds one symbol per picture on the 128 x 128 canvas', () => {
    const icons = {
      width: 128,
      height: 128,
      icons: { a: { body: '<path id="x" d="M0 0"/><use href="#x"/>' }, b: { body: '<path/>' } },
    };
    const sheet = buildSprite(icons, { '1f600': 'a', '00a9': 'b' });
    expect(sheet).toMatch(/^<svg xmlns="http:\/\/www.w3.org\/2000\/svg"/);
    expect(
      [...sheet.matchAll(/<symbol id="([^"]+)" viewBox="0 0 128 128">/g)].map((m) => m[1]),
    ).toEqual(['emoji-symbol-emoji_u00a9', 'emoji-symbol-emoji_u1f600']);
    expect(sheet).toContain('<use href="#emoji-symbol-emoji_u1f600__x"/>');
    expect(() => buildSprite({ ...icons, width: 16, height: 16 }, { '1f600': 'a' })).toThrow(
      'not a plain 128 x 128 canvas',
    );
    expect(() => buildSprite(icons, { '1f600': 'gone' })).toThrow('icons.json lacks: gone');
  });
});
