import { describe, expect, it } from 'vitest';
import {
  applyTone,
  decorationOfTag,
  emojiCatalog,
  emojiCategories,
  formatDecoration,
  getDefaultEmojiForTag,
  parseDecoration,
  searchEmojis,
} from './emoji.js';

describe('tag decorations', () => {
  it('default emoji by whole tag word', () => {
    expect(getDefaultEmojiForTag('  Pizza ')).toBe('🍕');
    expect(getDefaultEmojiForTag('happy cat')).toBe('🆕');
    expect(getDefaultEmojiForTag('a'.repeat(101))).toBe('🆕');
    expect(getDefaultEmojiForTag('constructor')).toBe('🆕');
    expect(getDefaultEmojiForTag('')).toBe('🆕');
  });

  it.each([
    ['emoji:', '🆕'],
    ['emoji:🔥:color:#ff0000', '🔥'],
    ['#ff0000', '🆕'],
    [null, '🆕'],
    ['emoji: 🐶 ', '🐶'],
  ])('reads %s as %s', (stored, value) =>
    expect(parseDecoration(stored)).toEqual({ type: 'emoji', value }),
  );

  it('stored decoration wins over the default, even when unreadable', () => {
    expect(decorationOfTag('pizza', {}).value).toBe('🍕');
    expect(decorationOfTag('pizza', { pizza: '#fff' }).value).toBe('🆕');
    expect(formatDecoration({ type: 'emoji', value: '👍🏽' })).toBe('emoji:👍🏽');
  });

  it('search ranks by score, keeps catalogue order on ties, drops repeats', () => {
    expect(searchEmojis('pizza')[0].name).toBe('Pizza');
    expect(searchEmojis('thumbs up').filter((e) => e.emoji === '👍')).toHaveLength(1);
    expect(searchEmojis('fire truck').map((e) => e.name)).toEqual(['Fire Engine']);
    const cat = searchEmojis('cat').map((e) => e.name);
    expect(cat.slice(0, 4)).toEqual(['Cat', 'Cat with Tears of Joy', 'Cat Face', 'Tiger Face']);
    expect(cat.indexOf('Grinning Cat')).toBeGreaterThan(cat.indexOf('Tiger Face'));
    expect(searchEmojis('x'.repeat(101))).toEqual([]);
    expect(searchEmojis('   ')).toEqual([]);
  });

  it('tones after the first code point', () => {
    expect(applyTone('👍', '\u{1F3FD}')).toBe('👍🏽');
    expect(applyTone('✌️', '\u{1F3FD}')).toBe('✌🏽');
    expect(applyTone('🧑\u200d🍳', '\u{1F3FF}')).toBe('🧑\u{1F3FF}\u200d🍳');
    expect(applyTone('🐶', '')).toBe('🐶');
  });

  it('catalogue holds every tab emoji and every default emoji', () => {
    const emojis = new Set(emojiCatalog.map((e) => e.emoji));
    for (const c of emojiCategories) expect(emojis.has(c.emoji)).toBe(true);
    for (const word of ['happy', 'cook', 'perfect', 'white', 'motorcycle']) {
      expect(emojis.has(getDefaultEmojiForTag(word))).toBe(true);
    }
  });
});
