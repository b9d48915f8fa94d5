import { describe, expect, it, vi } from 'vitest';
import { seededRandom } from '../test/seeded.js';
import { createLibraryIndex } from './libraryIndex.js';
import { allTagsOf } from './libraryCounts.js';

// The filter under test keeps its last answer and patches it for a list that replaces a few
// items; a fresh index for every question filters afresh.
const fresh = { filterGifs: (list, options) => createLibraryIndex().filter(list, options) };
const freshIndex = () => {
  const index = createLibraryIndex();
  return { filterGifs: index.filter, prepareSearchTexts: index.prepareSearchTexts };
};

const TAGS = ['cat', 'dog', 'hidden', 'favorite', 'giphy', 'ocean'];
const NAMES = ['b.gif', 'a.gif', 'C.gif', 'c.gif', 'é.gif'];

function item(rand, id) {
  const pick = (list) => list[Math.floor(rand() * list.length)];
  const tags = [];
  for (let n = Math.floor(rand() * 3); n > 0; n -= 1) tags.push(pick(TAGS));
  return {
    id,
    filePath: `/lib/${id}.gif`,
    fileName: pick(NAMES),
    title: pick(['cat video', 'dog', 'sea']),
    tags,
    usageCount: Math.floor(rand() * 3),
    dateAdded: `2024-01-0${1 + Math.floor(rand() * 3)}T00:00:00Z`,
    fileType: rand() < 0.2 ? 'webp' : 'gif',
    isSticker: rand() < 0.2,
  };
}

describe('the filter kept between edits', () => {
  const cases = [
    ['', 'NameAscending', 'all', false],
    ['cat', 'DateAddedDescending', 'all', true],
    ['tag:hidden', 'UsageCountDescending', 'all', false],
    ['filter:untagged', 'NameAscending', 'webp', true],
  ];
  it.each(cases)(
    'answers %j by %s (%s, stickers hidden %s) as a fresh filter does',
    async (query, sortOption, mediaTypeFilter, hideStickers) => {
      const kept = freshIndex();
      const options = { query, sortOption, mediaTypeFilter, hideStickers };
      for (const seed of [1, 2, 3]) {
        const rand = seededRandom(seed);
        let list = Array.from({ length: 30 }, (_, i) => item(rand, `g${i}`));
        for (let step = 0; step < 200; step += 1) {
          const got = kept.filterGifs(list, options);
          expect(got.map((g) => g.id)).toEqual(fresh.filterGifs(list, options).map((g) => g.id));
          expect(got.every((g) => list.includes(g))).toBe(true);
          const r = rand();
          if (r < 0.05) {
            // One item changed, in a list of new objects: nothing kept of the last one applies.
            const at = Math.floor(rand() * list.length);
            list = list.map((g, i) => ({ ...g, usageCount: g.usageCount + (i === at ? 5 : 0) }));
          } else {
            // Most edits keep the sort key; some change it.
            list = list.slice();
            for (let n = 1 + Math.floor(rand() * 3); n > 0; n -= 1) {
              const at = Math.floor(rand() * list.length);
              const next = item(rand, list[at].id);
              list[at] =
                rand() < 0.7 ? { ...list[at], tags: next.tags, isSticker: next.isSticker } : next;
            }
          }
        }
      }
    },
  );
});

describe('the filter kept between edits, its query changing', () => {
  // A scan without a text leaves the search texts unmade; the first one with a text makes them,
  // for whatever list the edits have brought by then.
  it('answers every query as a fresh filter does', () => {
    const kept = freshIndex();
    const queries = ['', 'filter:untagged', 'cat', 'tag:dog', ''];
    const rand = seededRandom(4);
    let list = Array.from({ length: 40 }, (_, i) => item(rand, `g${i}`));
    for (let step = 0; step < 300; step += 1) {
      const query = queries[Math.floor(rand() * queries.length)];
      const options = { query, sortOption: 'DateAddedDescending', mediaTypeFilter: 'all' };
      const got = kept.filterGifs(list, options).map((g) => g.id);
      expect(got).toEqual(fresh.filterGifs(list, options).map((g) => g.id));
      list = list.slice();
      const at = Math.floor(rand() * list.length);
      list[at] = { ...item(rand, list[at].id), dateAdded: list[at].dateAdded };
    }
  });

  it('prepares the search texts after a scan that made none', async () => {
    const { filterGifs, prepareSearchTexts } = freshIndex();
    const rand = seededRandom(5);
    const list = Array.from({ length: 50 }, (_, i) => item(rand, `g${i}`));
    const plain = { query: '', sortOption: 'NameAscending', mediaTypeFilter: 'all' };
    expect(filterGifs(list, plain)).toEqual(fresh.filterGifs(list, plain));
    await expect(prepareSearchTexts(list, { chunk: 10 })).resolves.toBe(true);
    const options = { ...plain, query: 'sea' };
    const expected = fresh.filterGifs(list, options).map((g) => g.id);
    expect(expected.length).toBeGreaterThan(0);
    expect(filterGifs(list, options).map((g) => g.id)).toEqual(expected);
  });
});

describe('search texts made ahead of need', () => {
  it('makes them in tasks, stops for a newer list, and a search finds the same', async () => {
    const { filterGifs, prepareSearchTexts } = freshIndex();
    const rand = seededRandom(9);
    const list = Array.from({ length: 50 }, (_, i) => item(rand, `g${i}`));
    const first = prepareSearchTexts(list, { chunk: 10 });
    const second = prepareSearchTexts(list, { chunk: 10 });
    await expect(first).resolves.toBe(false);
    await expect(second).resolves.toBe(true);
    const options = { query: 'cat', sortOption: 'NameAscending', mediaTypeFilter: 'all' };
    const expected = fresh.filterGifs(list, options).map((g) => g.id);
    expect(filterGifs(list, options).map((g) => g.id)).toEqual(expected);
  });
});

describe('one index asked of lists that branch from one list', () => {
  it('answers the filter, the counts and the tags as fresh indexes do', () => {
    // Each part keeps its own last list; the index compares each pair of lists once, so parts
    // asked in turn of two edits of the same list must each get the places of their own pair.
    const index = createLibraryIndex();
    const options = { query: '', sortOption: 'NameAscending', mediaTypeFilter: 'all' };
    const paths = ['/lib'];
    const rand = seededRandom(4);
    let base = Array.from({ length: 30 }, (_, i) => item(rand, `g${i}`));
    const edit = (list) => {
      const next = list.slice();
      const at = Math.floor(rand() * next.length);
      next[at] = { ...next[at], tags: item(rand, 'x').tags };
      return next;
    };
    const ask = {
      filter: (i, list) => i.filter(list, options).map((g) => g.id),
      counts: (i, list) => i.counts(list, paths),
      tags: (i, list) => i.allTags(list),
    };
    const parts = Object.keys(ask);
    for (const part of parts) ask[part](index, base);
    for (let step = 0; step < 60; step += 1) {
      const a = edit(base);
      const b = edit(base);
      for (const [n, part] of parts.entries()) {
        const list = (n + step) % 2 ? a : b;
        expect(ask[part](index, list)).toEqual(ask[part](createLibraryIndex(), list));
      }
      base = step % 2 ? a : b;
      for (const part of parts) ask[part](index, base);
    }
  });
});

describe('the tag list made in slices', () => {
  it('answers the later list alone, then keeps and patches it at once', async () => {
    const index = createLibraryIndex();
    const rand = seededRandom(6);
    const first = Array.from({ length: 20 }, (_, i) => item(rand, `g${i}`));
    const later = Array.from({ length: 25 }, (_, i) => item(rand, `h${i}`));
    const got = [];
    const slices = { minimum: 1, chunk: 3 };
    expect(index.allTagsAtHand(first, (tags) => got.push(['first', tags]), slices)).toBeNull();
    expect(index.allTagsAtHand(later, (tags) => got.push(['later', tags]), slices)).toBeNull();
    await vi.waitFor(() => expect(got).toHaveLength(1));
    expect(got[0]).toEqual(['later', allTagsOf(later)]);
    const edited = later.slice();
    edited[3] = { ...edited[3], tags: ['owl'] };
    expect(index.allTagsAtHand(edited, () => {}, slices)).toEqual(allTagsOf(edited));
  });
});
