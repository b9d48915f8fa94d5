import { describe, expect, it } from 'vitest';
import { createLibraryIndex } from './libraryIndex.js';
import { EARLIEST_MS, timeOf } from './gifQuery.js';

// One index for the whole file, as the store keeps one for the page's life: its answers must not
// depend on what it was asked before.
const { filter: filterGifs } = createLibraryIndex();

// A small library in library order; dates rise with the letter unless noted.
const item = (id, fields) => ({
  id,
  filePath: `/a/b/${id}.gif`,
  fileName: `${id}.gif`,
  title: id,
  tags: [],
  usageCount: 0,
  dateAdded: '2024-01-01T00:00:00Z',
  fileType: 'gif',
  isSticker: false,
  ...fields,
});

const library = [
  item('plain', { dateAdded: '2024-01-01T00:00:00Z' }),
  item('tagged', { tags: ['Funny Cats'], dateAdded: '2024-01-02T00:00:00Z' }),
  item('hidden', { tags: ['hidden'], dateAdded: '2024-01-03T00:00:00Z' }),
  item('fav', { tags: ['favorite'], dateAdded: '2024-01-04T00:00:00Z' }),
  item('sticker', { isSticker: true, dateAdded: '2024-01-05T00:00:00Z' }),
  item('hiddenSticker', { isSticker: true, tags: ['hidden'], dateAdded: '2024-01-06T00:00:00Z' }),
  item('giphy', {
    tags: ['giphy', 'downloaded'],
    filePath: '/imports/g.gif',
    dateAdded: '2024-01-07T00:00:00Z',
  }),
  item('webp', {
    fileType: 'webp',
    filePath: '/a/bc/w.webp',
    title: 'a funny cat',
    dateAdded: '2024-01-08T00:00:00Z',
  }),
  item('noType', {
    fileType: undefined,
    filePath: '/a/b/sub/n.gif',
    dateAdded: '2024-01-09T00:00:00Z',
  }),
];

const ids = (options) =>
  filterGifs(library, {
    mediaTypeFilter: 'all',
    sortOption: 'NameAscending',
    hideStickers: false,
    ...options,
  })
    .map((g) => g.id)
    .sort();

describe('selection by the search text', () => {
  it.each([
    ['', {}, ['fav', 'giphy', 'noType', 'plain', 'sticker', 'tagged', 'webp']],
    ['  TAG:Hidden ', {}, ['hidden', 'hiddenSticker']],
    ['tag:', {}, ['fav', 'giphy', 'tagged']],
    ['tag: cat', {}, ['tagged']],
    ['folder:/a/b', {}, ['fav', 'noType', 'plain', 'sticker', 'tagged']],
    ['folder: /a/b/ ', {}, ['fav', 'noType', 'plain', 'sticker', 'tagged']],
    ['folder:/A/B', {}, []],
    ['filter:untagged', {}, ['fav', 'giphy', 'noType', 'plain', 'sticker', 'webp']],
    ['filter:stickers', { hideStickers: true }, ['sticker']],
    ['filter:downloaded', {}, ['giphy']],
    ['funny cat', {}, ['tagged', 'webp']],
    ['cat funny', {}, []],
    ['D.GIF', {}, ['tagged']],
    ['gif funny', {}, []], // a match within one text, never across the file name and a tag
    ['', { hideStickers: true }, ['fav', 'giphy', 'noType', 'plain', 'tagged', 'webp']],
    ['', { mediaTypeFilter: 'webp' }, ['webp']],
    ['', { mediaTypeFilter: 'gif' }, ['fav', 'giphy', 'noType', 'plain', 'sticker', 'tagged']],
  ])('%j with %j', (query, options, expected) => {
    expect(ids({ query, ...options })).toEqual(expected);
  });
});

describe('sort orders', () => {
  const order = (sortOption, items) =>
    filterGifs(items, { query: '', mediaTypeFilter: 'all', sortOption, hideStickers: false }).map(
      (g) => g.id,
    );

  it('sorts by file name, not title, and by usage count keeping library order on ties', () => {
    const items = [
      item('x', { fileName: 'b.gif', title: 'A', usageCount: 1 }),
      item('y', { fileName: 'a.gif', title: 'Z', usageCount: 5 }),
      item('z', { fileName: 'C.gif', title: 'B', usageCount: 1 }),
    ];
    expect(order('NameAscending', items)).toEqual(['y', 'x', 'z']);
    expect(order('UsageCountDescending', items)).toEqual(['y', 'x', 'z']);
  });

  it('puts the newest first by time, nanoseconds and offsets included, and leaves the list alone', () => {
    const items = [
      item('old', { dateAdded: '2024-01-01T00:00:00.000000001Z' }),
      item('offset', { dateAdded: '2024-01-01T01:30:00+02:00' }),
      item('new', { dateAdded: '2024-01-01T00:00:00.5Z' }),
    ];
    expect(order('DateAddedDescending', items)).toEqual(['new', 'old', 'offset']);
    expect(order('SomethingElse', items)).toEqual(['new', 'old', 'offset']);
    expect(items.map((g) => g.id)).toEqual(['old', 'offset', 'new']);
  });
});

describe('the kept library order', () => {
  const ids = (list) => list.map((g) => g.id);
  const sortBy = (gifs, sortOption) =>
    filterGifs(gifs, { query: '', mediaTypeFilter: 'all', sortOption, hideStickers: false });

  it.each(['DateAddedDescending', 'NameAscending', 'UsageCountDescending'])(
    'follows a changed sort key and another list of the same length (%s)',
    (sortOption) => {
      const make = () => [
        item('p', { dateAdded: '2024-01-02T00:00:00Z', fileName: 'b.gif', usageCount: 2 }),
        item('q', { dateAdded: '2024-01-01T00:00:00Z', fileName: 'c.gif', usageCount: 1 }),
        item('r', { dateAdded: '2024-01-01T00:00:00Z', fileName: 'a.gif', usageCount: 1 }),
      ];
      const gifs = make();
      const first = ids(sortBy(gifs, sortOption));
      // A copy with a key that moves it to the other end.
      const moved = { ...gifs[0], dateAdded: '2000-01-01T00:00:00Z', fileName: 'z.gif' };
      moved.usageCount = 0;
      const edited = [moved, gifs[1], gifs[2]];
      expect(ids(sortBy(edited, sortOption))).toEqual([...first.filter((id) => id !== 'p'), 'p']);
      // The same edit in a list made afresh.
      const remade = gifs.map((g, i) => (i === 0 ? { ...moved } : g));
      expect(ids(sortBy(remade, sortOption))).toEqual([...first.filter((id) => id !== 'p'), 'p']);
      // Another list: ties in its own order.
      const other = [item('s'), item('t'), item('u')];
      expect(ids(sortBy(other, 'UsageCountDescending'))).toEqual(['s', 't', 'u']);
      expect(ids(sortBy(make().reverse(), sortOption))).toEqual(
        sortOption === 'NameAscending' ? first : ['p', 'r', 'q'],
      );
    },
  );
});

describe('the same list asked again', () => {
  it('keeps the order for the same list without looking at the items, and sorts a new list', () => {
    const gifs = [item('p', { usageCount: 1 }), item('q', { usageCount: 2 })];
    const by = (list) =>
      filterGifs(list, {
        query: '',
        mediaTypeFilter: 'all',
        sortOption: 'UsageCountDescending',
        hideStickers: false,
      }).map((g) => g.id);
    expect(by(gifs)).toEqual(['q', 'p']);
    // The store never changes an item: the same list holds the same values, and is not read again.
    gifs[0].usageCount = 3;
    expect(by(gifs)).toEqual(['q', 'p']);
    expect(by(gifs.with(0, { ...gifs[0] }))).toEqual(['p', 'q']);
  });
});

describe('the time of a date text', () => {
  // Every text reads as Date.parse reads it: the native side's own forms on the quick path, the
  // rest (and near misses of those forms) as Date.parse does.
  it.each([
    '2024-03-05T07:08:09Z',
    '2024-03-05T07:08:09.1Z',
    '2024-03-05T07:08:09.12Z',
    '2024-03-05T07:08:09.123Z',
    '2024-03-05T07:08:09.123456Z',
    '2024-03-05T07:08:09.999999999Z',
    '1969-12-31T23:59:59.999Z',
    '0150-01-01T00:00:00Z',
    '0050-01-01T00:00:00Z',
    '2024-02-29T12:00:00Z',
    '2023-02-29T12:00:00Z',
    '2024-04-31T00:00:00Z',
    '2024-12-31T23:59:59Z',
    '2024-03-05T24:00:00Z',
    '2024-13-05T07:08:09Z',
    '2024-00-05T07:08:09Z',
    '2024-03-00T07:08:09Z',
    '2024-03-05T07:60:09Z',
    '2024-03-05T07:08:60Z',
    '2024-03-05T07:08:09.Z',
    '2024-03-05T07:08:09.1234567890Z',
    '2024-03-05T07:08:09.12aZ',
    '2024-03-05T07:08:09+02:00',
    '2024-03-05T07:08:09.5-01:30',
    '2024-03-05 07:08:09Z',
    '2024-03-05T07:08:09z',
    '2024-03-05',
    '2024-3-05T07:08:09Z',
    '+002024-03-05T07:08:09Z',
    'x024-03-05T07:08:09Z',
    '',
    'later',
  ])('%s', (text) => {
    const parsed = Date.parse(text);
    expect(timeOf(text)).toBe(Number.isNaN(parsed) ? EARLIEST_MS : parsed);
  });

  it('takes no text as the earliest time', () => {
    for (const value of [undefined, null]) expect(timeOf(value)).toBe(EARLIEST_MS);
  });
});
