import { describe, expect, it } from 'vitest';
import { seededRandom } from '../test/seeded.js';
import { hasMarkerTag, isReservedTag } from './wire.js';
import { createLibraryIndex } from './libraryIndex.js';

// The filter scans joined texts and per-item flags kept by list position; its answers must be
// those of the plain rules, looked up item by item, for every query, filter and order, also after
// edits that replace a few items and after a whole new list.

function freshIndex() {
  const index = createLibraryIndex();
  return { filterGifs: index.filter, prepareSearchTexts: index.prepareSearchTexts };
}

const TAGS = ['cat', 'Dog', 'hidden', 'favorite', 'giphy', 'ocean', 'Été', 'sea\u0001side'];
const TITLES = ['cat video', 'Dog', 'sea', 'Funny Cat', '', 'wave\u0000cat', 'çà et là'];
const NAMES = ['b.gif', 'a.gif', 'C.gif', 'c.gif', 'é.gif', undefined];

function item(rand, id) {
  const pick = (list) => list[Math.floor(rand() * list.length)];
  const tags = [];
  for (let n = Math.floor(rand() * 3); n > 0; n -= 1) tags.push(pick(TAGS));
  return {
    id,
    filePath: `/lib/${rand() < 0.5 ? 'a' : 'b'}/${id}.gif`,
    fileName: pick(NAMES),
    title: pick(TITLES),
    tags,
    usageCount: Math.floor(rand() * 3),
    dateAdded: rand() < 0.1 ? 'not a date' : `2024-01-0${1 + Math.floor(rand() * 3)}T00:00:00Z`,
    fileType: pick(['gif', 'webp', undefined]),
    isSticker: rand() < 0.2,
  };
}

// The rules as written, one item at a time.
const low = (text) => (text == null ? '' : String(text).toLowerCase());
function plain(gifs, { query, mediaTypeFilter, sortOption, hideStickers }) {
  const q = query.trim();
  const l = q.toLowerCase();
  let keep = () => true;
  let stickerFilter = true;
  if (l === 'filter:untagged') keep = (g) => g.tags.every(isReservedTag);
  else if (l === 'filter:downloaded') keep = (g) => hasMarkerTag(g.tags);
  else if (l === 'filter:stickers') {
    keep = (g) => g.isSticker === true;
    stickerFilter = false;
  } else if (l.startsWith('tag:')) {
    const t = q.slice(4).trim().toLowerCase();
    keep = t === '' ? (g) => g.tags.length > 0 : (g) => g.tags.some((x) => low(x).includes(t));
  } else if (l.startsWith('folder:')) {
    const p = q.slice(7).trim();
    keep = (g) => g.filePath === p || g.filePath.startsWith(`${p}/`);
  } else if (l !== '') {
    keep = (g) => [g.title, g.fileName, ...g.tags].some((x) => low(x).includes(l));
  }
  const onlyHidden = l === 'tag:hidden';
  const passes = (g) =>
    keep(g) &&
    g.tags.includes('hidden') === onlyHidden &&
    !(stickerFilter && hideStickers && g.isSticker) &&
    (mediaTypeFilter === 'all' || (g.fileType ?? 'gif') === mediaTypeFilter);
  const time = (g) => (Number.isNaN(Date.parse(g.dateAdded)) ? -8.64e15 : Date.parse(g.dateAdded));
  const collator = new Intl.Collator();
  const compare = {
    NameAscending: (a, b) => collator.compare(a.fileName ?? '', b.fileName ?? ''),
    UsageCountDescending: (a, b) => (b.usageCount ?? 0) - (a.usageCount ?? 0),
    DateAddedDescending: (a, b) => time(b) - time(a),
  }[sortOption];
  return gifs
    .map((g, i) => [g, i])
    .filter(([g]) => passes(g))
    .sort(([a, i], [b, j]) => compare(a, b) || i - j)
    .map(([g]) => g.id);
}

const QUERIES = [
  '',
  '   ',
  'cat',
  'CAT ',
  'funny cat',
  'cat funny',
  'video',
  '.gif',
  'é',
  'zzz',
  'sea\u0001side',
  'wave\u0000cat',
  'tag:',
  'tag:ca',
  'TAG: DOG ',
  'tag:hidden',
  'tag:été',
  'tag:nothing',
  'filter:stickers',
  'filter:untagged',
  'filter:downloaded',
  'folder:/lib/a',
];
const SORTS = ['DateAddedDescending', 'NameAscending', 'UsageCountDescending'];
const FILTERS = [
  { mediaTypeFilter: 'all', hideStickers: false },
  { mediaTypeFilter: 'webp', hideStickers: true },
  { mediaTypeFilter: 'gif', hideStickers: false },
];

function expectSameAnswers(filterGifs, list) {
  for (const sortOption of SORTS) {
    for (const filters of FILTERS) {
      for (const query of QUERIES) {
        const options = { query, sortOption, ...filters };
        const got = filterGifs(list, options).map((g) => g.id);
        expect(got, JSON.stringify(options)).toEqual(plain(list, options));
      }
    }
  }
}

describe('the scanning filter', () => {
  it('answers as the plain rules for every query, filter and order', async () => {
    const { filterGifs } = freshIndex();
    const rand = seededRandom(3);
    const list = Array.from({ length: 120 }, (_, i) => item(rand, `g${i}`));
    expectSameAnswers(filterGifs, list);
    expectSameAnswers(freshIndex().filterGifs, list.slice());
  });

  it('answers as the plain rules after edits that replace items, and for a list made anew', async () => {
    const { filterGifs, prepareSearchTexts } = freshIndex();
    const rand = seededRandom(5);
    let list = Array.from({ length: 120 }, (_, i) => item(rand, `g${i}`));
    await prepareSearchTexts(list, { chunk: 25 });
    expectSameAnswers(filterGifs, list);
    // Edits that replace a few items: new texts, flags and types, or the same texts.
    const edits = [
      (g) => ({ ...g, title: 'Brand new cat' }),
      (g) => ({ ...g, tags: [...g.tags, 'hidden'] }),
      (g) => ({ ...g, tags: [] }),
      (g) => ({ ...g, isSticker: !g.isSticker, fileType: 'webp' }),
      (g) => ({ ...g, usageCount: g.usageCount }),
    ];
    for (const [n, edit] of edits.entries()) {
      list = list.slice();
      for (const at of [n * 7, 60 + n, 119 - n]) list[at] = edit(list[at]);
      expectSameAnswers(filterGifs, list);
    }
    // An item changed, in a list of new objects.
    list = list.map((g, i) =>
      i === 3 ? { ...g, title: 'changed ocean', tags: ['giphy'] } : { ...g },
    );
    expectSameAnswers(filterGifs, list);
  });

  it('answers as the plain rules when a search of a later list overtakes the preparation', async () => {
    const { filterGifs, prepareSearchTexts } = freshIndex();
    const rand = seededRandom(7);
    const list = Array.from({ length: 120 }, (_, i) => item(rand, `g${i}`));
    const preparing = prepareSearchTexts(list, { chunk: 25 });
    const edited = list.slice();
    edited[10] = { ...edited[10], title: 'Overtaking ocean' };
    expectSameAnswers(filterGifs, edited);
    await preparing;
    expectSameAnswers(filterGifs, edited);
    expectSameAnswers(filterGifs, list);
  });
});
