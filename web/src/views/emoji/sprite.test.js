import { mount } from '@vue/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { nextTick } from 'vue';
import SimpleEmojiIcon from './SimpleEmojiIcon.vue';
import { applyTone } from './pictures.js';
import { emojiSymbolHref, loadEmojiSprite, SPRITE_ELEMENT_ID, useEmojiSymbol } from './sprite.js';

const SHEET =
  '<svg xmlns="http://www.w3.org/2000/svg"><symbol id="emoji-symbol-emoji_u1f44d" viewBox="0 0 128 128"><circle r="9"/></symbol></svg>';
const answer = (text, status = 200) => Promise.resolve(new Response(text, { status }));

afterEach(() => {
  document.getElementById(SPRITE_ELEMENT_ID)?.remove();
  document.body.innerHTML = '';
});

const settle = async () => {
  for (let i = 0; i < 5; i += 1) await new Promise((r) => setTimeout(r, 0));
};

describe('picture lookup', () => {
  it.each([
    ['👍', '#emoji-symbol-emoji_u1f44d'],
    [applyTone('👍', '\u{1F3FD}'), '#emoji-symbol-emoji_u1f44d_1f3fd'],
    ['#️⃣', '#emoji-symbol-emoji_u0023_20e3'],
    ['©️', '#emoji-symbol-emoji_u00a9'],
    ['✌️', '#emoji-symbol-emoji_u270c'],
    [applyTone('✌️', '\u{1F3FD}'), '#emoji-symbol-emoji_u270c_1f3fd'],
    [applyTone('🧑\u200d🍳', '\u{1F3FF}'), '#emoji-symbol-emoji_u1f9d1_1f3ff_200d_1f373'],
    ['🏴\u200d☠️', '#emoji-symbol-emoji_u1f3f4_200d_2620'],
    ['🆕', '#emoji-symbol-emoji_u1f195'],
    ['x', undefined],
    ['', undefined],
  ])('%s -> %s', (emoji, href) => expect(emojiSymbolHref(emoji)).toBe(href));
});

describe('loadEmojiSprite', () => {
  it('fetches once for icons asking together and puts the symbols in use into the page, hidden', async () => {
    const fetch = vi.fn(() => answer(SHEET));
    vi.stubGlobal('fetch', fetch);
    const giveBack = useEmojiSymbol('#emoji-symbol-emoji_u1f44d');
    await Promise.all([loadEmojiSprite('/assets/s.svg'), loadEmojiSprite('/assets/s.svg')]);
    expect(fetch).toHaveBeenCalledTimes(1);
    expect(fetch.mock.calls[0][0]).toBe(new URL('/assets/s.svg', location.href).href);
    const sprite = document.getElementById(SPRITE_ELEMENT_ID);
    expect(sprite.parentNode).toBe(document.body);
    expect(sprite.getAttribute('aria-hidden')).toBe('true');
    expect(sprite.getAttribute('width')).toBe('0');
    expect(sprite.getAttribute('style')).toContain('position:absolute');
    expect(sprite.querySelector('symbol').id).toBe('emoji-symbol-emoji_u1f44d');
    await loadEmojiSprite('/assets/s.svg');
    expect(fetch).toHaveBeenCalledTimes(1);
    giveBack();
  });

  it('forgets a failed load, so the next asker tries again', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const fetch = vi
      .fn()
      .mockImplementationOnce(() => answer('<html><body>main page</body></html>'))
      .mockImplementationOnce(() => answer('gone', 500))
      .mockImplementation(() => answer(SHEET));
    vi.stubGlobal('fetch', fetch);
    await expect(loadEmojiSprite('/s.svg')).rejects.toThrow(
      'Emoji sprite did not contain a root svg element',
    );
    await expect(loadEmojiSprite('/s.svg')).rejects.toThrow();
    expect(document.getElementById(SPRITE_ELEMENT_ID)).toBeNull();
    await loadEmojiSprite('/s.svg');
    expect(fetch).toHaveBeenCalledTimes(3);
    expect(document.getElementById(SPRITE_ELEMENT_ID)).not.toBeNull();
  });
});

describe('loading a large sheet', () => {
  const symbol = (i, body = '<circle r="9"/>') =>
    `<symbol id="emoji-symbol-emoji_u${i}" viewBox="0 0 128 128">${body}${'<path d="M0 0h128"/>'.repeat(10)}</symbol>`;
  const sheet = (count, broken = -1) =>
    [
      '<svg xmlns="http://www.w3.org/2000/svg">',
      ...Array.from({ length: count }, (_, i) => symbol(i, i === broken ? '<a></b>' : undefined)),
      '</svg>',
    ].join('\n');

  it('parses a symbol only when an icon first draws it; the page holds it only while one does', async () => {
    vi.stubGlobal(
      'fetch',
      vi.fn(() => answer(sheet(3000))),
    );
    const parses = vi.spyOn(DOMParser.prototype, 'parseFromString');
    await loadEmojiSprite('/s.svg');
    expect(parses.mock.calls.length).toBeLessThanOrEqual(1); // the root's start tag alone
    const roots = document.querySelectorAll('body > svg');
    expect(roots).toHaveLength(1);
    expect(roots[0].id).toBe(SPRITE_ELEMENT_ID);
    const inPage = () => [...roots[0].children].map((symbol) => symbol.id);
    expect(inPage()).toEqual([]);

    vi.useFakeTimers();
    try {
      const last = '#emoji-symbol-emoji_u2999';
      const first = useEmojiSymbol(last);
      const second = useEmojiSymbol(last);
      const other = useEmojiSymbol('#emoji-symbol-emoji_u7');
      useEmojiSymbol('#emoji-symbol-not-in-sheet')();
      expect(inPage()).toEqual(['emoji-symbol-emoji_u2999', 'emoji-symbol-emoji_u7']);
      expect(document.querySelector(last).children).toHaveLength(11);
      // Each of the two parsed once, from its own markup.
      const parsed = parses.mock.calls.slice(1).map(([markup]) => markup);
      expect(parsed).toHaveLength(2);
      expect(parsed.every((markup) => markup.split('<symbol ').length === 2)).toBe(true);
      first();
      first();
      other();
      vi.advanceTimersByTime(1000);
      expect(inPage()).toEqual(['emoji-symbol-emoji_u2999']);
      second();
      // Used again before it left: it stays, once.
      const again = useEmojiSymbol(last);
      vi.advanceTimersByTime(1000);
      expect(inPage()).toEqual(['emoji-symbol-emoji_u2999']);
      again();
      vi.advanceTimersByTime(1000);
      expect(inPage()).toEqual([]);
    } finally {
      vi.useRealTimers();
    }
  });

  it('leaves a broken symbol out of the page and draws the others', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.stubGlobal(
      'fetch',
      vi.fn(() => answer(sheet(3000, 2500))),
    );
    await loadEmojiSprite('/s.svg');
    const broken = useEmojiSymbol('#emoji-symbol-emoji_u2500');
    const fine = useEmojiSymbol('#emoji-symbol-emoji_u2501');
    const sprite = document.getElementById(SPRITE_ELEMENT_ID);
    expect([...sprite.children].map((symbol) => symbol.id)).toEqual(['emoji-symbol-emoji_u2501']);
    expect(warn).toHaveBeenCalledTimes(1);
    broken();
    fine();
  });
});

describe('SimpleEmojiIcon', () => {
  it('keeps its place empty until the sheet is in, then draws the picture; text without one', async () => {
    let release;
    vi.stubGlobal(
      'fetch',
      vi.fn(() => new Promise((resolve) => (release = () => resolve(new Response(SHEET))))),
    );
    const thumbs = mount(SimpleEmojiIcon, { props: { emoji: '👍' }, attachTo: document.body });
    const empty = mount(SimpleEmojiIcon, { props: { emoji: '' }, attachTo: document.body });
    const unknown = mount(SimpleEmojiIcon, { props: { emoji: 'x' }, attachTo: document.body });
    await settle();
    for (const icon of [thumbs, empty]) {
      expect(icon.text()).toBe('');
      expect(icon.find('svg').exists()).toBe(false);
    }
    expect(thumbs.attributes('aria-label')).toBe('👍');
    expect(unknown.text()).toBe('x');
    release();
    await settle();
    await nextTick();
    expect(fetch).toHaveBeenCalledTimes(1);
    expect(thumbs.find('use').attributes('href')).toBe('#emoji-symbol-emoji_u1f44d');
    expect(thumbs.attributes('aria-label')).toBe('👍');
    expect(empty.find('use').attributes('href')).toBe('#emoji-symbol-emoji_u1f195');
    expect(empty.attributes('aria-label')).toBe('🆕');
    expect(unknown.find('svg').exists()).toBe(false);
    expect(unknown.text()).toBe('x');
    expect(document.querySelector('#emoji-symbol-emoji_u1f44d circle')).not.toBeNull();

    vi.useFakeTimers();
    try {
      await thumbs.setProps({ emoji: '🔥' });
      thumbs.unmount();
      vi.advanceTimersByTime(1000);
      expect(document.getElementById(SPRITE_ELEMENT_ID).children).toHaveLength(0);
    } finally {
      vi.useRealTimers();
      empty.unmount();
      unknown.unmount();
    }
  });

  it('shows the text when the sheet cannot be loaded', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.stubGlobal(
      'fetch',
      vi.fn(() => Promise.reject(new TypeError('Load failed'))),
    );
    const icon = mount(SimpleEmojiIcon, { props: { emoji: '🔥' }, attachTo: document.body });
    await settle();
    expect(icon.find('svg').exists()).toBe(false);
    expect(icon.text()).toBe('🔥');
  });
});
