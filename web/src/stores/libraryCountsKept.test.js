import { describe, expect, it, vi } from 'vitest';
import { seededRandom } from '../test/seeded.js';
import { allTagsOf, libraryCounts } from './libraryCounts.js';
import { createLibraryIndex } from './libraryIndex.js';

// A seeded sequence of edits as the store makes them: a new list with a few items replaced by
// changed copies (tags put on and taken off, hidden, stickers, dates, moved files), now and then
// a list of new objects with one item changed, or a whole new list.
const TAGS = ['cat', 'dog', 'Cat', 'hidden', 'favorite', 'giphy', 'downloaded', 'ocean', 'a'];
const DATES = ['2024-01-01T00:00:00Z', '2024-03-01T00:00:00Z', '1960-01-01T00:00:00Z', 'none'];
const FOLDERS = ['/lib/one', '/lib/two', '/lib'];

function item(rand, id) {
  const pick = (list) => list[Math.floor(rand() * list.length)];
  const tags = [];
  for (let n = Math.floor(rand() * 4); n > 0; n -= 1) tags.push(pick(TAGS));
  if (rand() < 0.05) tags.push(`new${Math.floor(rand() * 1000)}`);
  return {
    id,
    filePath: `${pick(FOLDERS)}/${id}.gif`,
    tags,
    isSticker: rand() < 0.2,
    dateAdded: pick(DATES),
  };
}

function* edits(seed, size = 40, steps = 300) {
  const rand = seededRandom(seed);
  let list = Array.from({ length: size }, (_, i) => item(rand, `g${i}`));
  yield list;
  for (let step = 0; step < steps; step += 1) {
    const r = rand();
    if (r < 0.08) {
      const at = Math.floor(rand() * list.length);
      const { tags } = item(rand, 'x');
      list = list.map((g, i) => (i === at ? { ...g, tags } : { ...g }));
    } else if (r < 0.12) {
      list = list.map((g) => ({ ...g }));
    } else {
      list = list.slice();
      for (let n = 1 + Math.floor(rand() * 3); n > 0; n -= 1) {
        const at = Math.floor(rand() * list.length);
        list[at] = { ...item(rand, list[at].id), ...(rand() < 0.5 ? {} : { id: list[at].id }) };
      }
    }
    yield list;
  }
}

describe('derived library data kept between edits', () => {
  it.each([1, 2, 3, 4])('counts as a fresh count does after every edit (seed %i)', (seed) => {
    const folders = ['/lib', '/lib/one'];
    const index = createLibraryIndex();
    for (const list of edits(seed)) {
      const got = index.counts(list, folders);
      const want = libraryCounts(list, folders);
      expect({
        ...got,
        tags: [...got.tags.values()].sort((a, b) => (a.name < b.name ? -1 : 1)),
      }).toEqual({
        ...want,
        tags: [...want.tags.values()].sort((a, b) => (a.name < b.name ? -1 : 1)),
      });
    }
  });

  it.each([1, 2, 3, 4])(
    'lists the tags as a fresh pass does after every edit (seed %i)',
    (seed) => {
      const index = createLibraryIndex();
      let previous = null;
      for (const list of edits(seed)) {
        const got = index.allTags(list);
        expect(got).toEqual(allTagsOf(list));
        // The same set of tags comes back as the same array, so that its readers need not update.
        if (previous && previous.tags.join() === got.join() && list !== previous.list) {
          expect(got).toBe(previous.tags);
        }
        previous = { tags: got, list };
      }
    },
  );
});

describe('the counts of a large library, made in slices', () => {
  const folders = ['/lib', '/lib/one'];
  const lists = [...edits(5, 400, 3)];
  const options = { minimum: 100, chunk: 30 };

  it('answers at once only what needs no pass, and the rest once counted', async () => {
    const index = createLibraryIndex();
    const ready = vi.fn();
    const small = lists[0].slice(0, 99);
    expect(index.countsAtHand(small, folders, ready, options)).toEqual(
      libraryCounts(small, folders),
    );
    expect(index.countsAtHand(lists[0], folders, ready, options)).toBeNull();
    await vi.waitFor(() => expect(ready).toHaveBeenCalledTimes(1));
    expect(ready.mock.calls[0][0]).toEqual(libraryCounts(lists[0], folders));
    // An edit of a few items is patched at once; the kept counts are the same object.
    expect(index.countsAtHand(lists[1], folders, ready, options)).toEqual(
      libraryCounts(lists[1], folders),
    );
    expect(index.countsAtHand(lists[1], folders, ready, options)).toBe(
      index.counts(lists[1], folders),
    );
  });

  it('stops a count that a later one replaced', async () => {
    const index = createLibraryIndex();
    const first = vi.fn();
    const second = vi.fn();
    const fresh = lists[0].map((g) => ({ ...g, tags: ['other'] }));
    expect(index.countsAtHand(lists[0], folders, first, options)).toBeNull();
    expect(index.countsAtHand(fresh, folders, second, options)).toBeNull();
    await vi.waitFor(() => expect(second).toHaveBeenCalledTimes(1));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(first).not.toHaveBeenCalled();
    expect(second.mock.calls[0][0]).toEqual(libraryCounts(fresh, folders));
  });
});
