// Timings of the library work that runs on every key press or indexing answer, over 100,000 items.
// Run with `npx vitest bench --run src/stores`; not part of the test run.
import { bench, describe } from 'vitest';
import { createLibraryIndex } from './libraryIndex.js';
import { mergeLibrary } from './libraryMerge.js';
import { fromWireItem, toWireItem } from './wire.js';

const COUNT = 100_000;
const wireLibrary = Array.from({ length: COUNT }, (_, i) => ({
  id: `id-${i}`,
  file_path: `/library/folder-${i % 50}/clip-${i}.gif`,
  file_name: `clip-${i}.gif`,
  file_size: 1000 + i,
  date_added: new Date(1_700_000_000_000 + i * 1000).toISOString(),
  title: `Reaction clip number ${i}`,
  tags: i % 3 ? ['cats', 'funny'] : [],
  usage_count: i % 17,
  file_type: i % 5 ? 'gif' : 'webp',
  width: 320,
  height: 240,
  preview_path: `/previews/${i}.png`,
  has_transparency: i % 7 === 0,
  is_sticker: i % 11 === 0,
  indexed: true,
}));
const library = wireLibrary.map(fromWireItem);

// One index, as the store keeps it, asked a new question on each call (a key typed).
const index = createLibraryIndex();
let turn = 0;
const ask = (query, sortOption = 'DateAddedDescending') =>
  index.filter(library, {
    query,
    mediaTypeFilter: (turn += 1) % 2 ? 'all' : 'gif',
    sortOption,
    hideStickers: false,
  });

describe('library filter', () => {
  bench('free text', () => {
    ask('number 99');
  });
  bench('tag query', () => {
    ask('tag:cat');
  });
  bench('everything, newest first', () => {
    ask('');
  });
  bench('everything, by name', () => {
    ask('', 'NameAscending');
  });
});

describe('indexing answer and reload', () => {
  const answered = library.map(toWireItem);
  const state = { gifs: library, folders: [] };
  bench('merge by id', () => {
    mergeLibrary(state, state, { gifs: answered }, { run: true });
  });
  bench('reload keeping the unchanged items', () => {
    mergeLibrary(state, state, { gifs: wireLibrary });
  });
});

describe('the first screen of a load', () => {
  const fresh = () => wireLibrary.map(fromWireItem);
  const firstGrid = (items, first = createLibraryIndex()) =>
    first.filter(items, {
      query: '',
      mediaTypeFilter: 'all',
      sortOption: 'DateAddedDescending',
      hideStickers: false,
    });
  bench('the records read, then the grid filtered and sorted newest first', () => {
    firstGrid(fresh());
  });
  bench('the same, then the sidebar counted', () => {
    const items = fresh();
    const first = createLibraryIndex();
    firstGrid(items, first);
    first.counts(items, ['/library']);
  });
});
