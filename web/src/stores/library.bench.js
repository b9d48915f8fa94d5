// Timings of the library work that runs on every key press or indexing answer, over 100,000 items.
// Run with `npx vitest bench --run src/stores`; not part of the test run.
import { bench, describe } from 'vitest';
import { filterGifs } from './gifQuery.js';
import { mergeRunAnswer } from './gifMerge.js';

const COUNT = 100_000;
const library = Array.from({ length: COUNT }, (_, i) => ({
  id: `id-${i}`,
  filePath: `/library/folder-${i % 50}/clip-${i}.gif`,
  fileName: `clip-${i}.gif`,
  title: `Reaction clip number ${i}`,
  tags: i % 3 ? ['cats', 'funny'] : [],
  usageCount: i % 17,
  dateAdded: new Date(1_700_000_000_000 + i * 1000).toISOString(),
  fileType: i % 5 ? 'gif' : 'webp',
  isSticker: i % 11 === 0,
}));
const options = (query, sortOption = 'DateAddedDescending') => ({
  query,
  mediaTypeFilter: 'all',
  sortOption,
  hideStickers: false,
});

describe('library filter', () => {
  bench('free text', () => {
    filterGifs(library, options('number 99'));
  });
  bench('tag query', () => {
    filterGifs(library, options('tag:cat'));
  });
  bench('everything, newest first', () => {
    filterGifs(library, options(''));
  });
  bench('everything, by name', () => {
    filterGifs(library, options('', 'NameAscending'));
  });
});

describe('indexing answer', () => {
  const sent = new Set(library.map((item) => item.id));
  const answered = library.map((item) => ({ ...item, indexed: true }));
  bench('merge by id', () => {
    mergeRunAnswer(library, sent, answered);
  });
});
