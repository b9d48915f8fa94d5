import { describe, expect, it } from 'vitest';
import { memoOf } from './itemMemo.js';

describe('memoOf', () => {
  it('keeps one memo per item object, which copies of the item leave behind', () => {
    const item = { id: 'a', tags: ['x'] };
    const memo = memoOf(item);
    memo.save = { text: 'kept' };
    expect(memoOf(item)).toBe(memo);
    expect(Object.keys(item)).toEqual(['id', 'tags']);
    expect(JSON.stringify(item)).toBe('{"id":"a","tags":["x"]}');
    for (const copy of [{ ...item }, Object.assign({}, item), structuredClone(item)]) {
      expect(memoOf(copy)).not.toBe(memo);
      expect(memoOf(copy).save).toBeNull();
    }
  });

  it('has a memo for items that take no new property, and memos take no other slot', () => {
    const frozen = Object.freeze({ id: 'f' });
    expect(memoOf(frozen)).toBe(memoOf(frozen));
    expect(memoOf(Object.seal({ id: 's' }))).toEqual({ search: null, time: null, save: null });
    expect(() => {
      memoOf({}).other = 1;
    }).toThrow(TypeError);
  });
});
