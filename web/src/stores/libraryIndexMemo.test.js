import { describe, expect, it } from 'vitest';
import { createLibraryIndex } from './libraryIndex.js';

// What the index makes of an item is kept on the item object: never seen by its readers, left
// behind by copies, and kept apart per index.
describe('what the library index keeps per item', () => {
  const item = () => ({ id: 'a', tags: ['x'], title: 'Cat', dateAdded: '2024-01-01T00:00:00Z' });
  const search = (index, list, query) =>
    index
      .filter(list, { query, mediaTypeFilter: 'all', sortOption: 'x', hideStickers: false })
      .map((g) => g.id);

  it('is kept for the item object, which copies of the item leave behind', () => {
    const index = createLibraryIndex();
    const a = item();
    expect(index.itemTime(a)).toBe(Date.parse('2024-01-01T00:00:00Z'));
    expect(search(index, [a], 'cat')).toEqual(['a']);
    expect(Object.keys(a)).toEqual(['id', 'tags', 'title', 'dateAdded']);
    expect(JSON.stringify(a)).toBe(JSON.stringify(item()));
    for (const copy of [{ ...a }, Object.assign({}, a), structuredClone(a)]) {
      copy.dateAdded = '2025-01-01T00:00:00Z';
      copy.title = 'Dog';
      expect(index.itemTime(copy)).toBe(Date.parse('2025-01-01T00:00:00Z'));
      expect(search(index, [copy], 'dog')).toEqual(['a']);
    }
    // The same object is taken as it was: items never change.
    a.dateAdded = 'later';
    expect(index.itemTime(a)).toBe(Date.parse('2024-01-01T00:00:00Z'));
    expect(createLibraryIndex().itemTime(a)).not.toBe(index.itemTime(a));
  });

  it('is kept for items that take no new property', () => {
    const index = createLibraryIndex();
    const frozen = Object.freeze({ ...item(), tags: Object.freeze(['x']) });
    expect(index.itemTime(frozen)).toBe(index.itemTime(frozen));
    expect(search(index, [frozen], 'x')).toEqual(['a']);
    expect(search(index, [Object.seal(item())], 'cat')).toEqual(['a']);
  });
});
