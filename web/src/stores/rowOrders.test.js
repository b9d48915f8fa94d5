import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { seededRandom } from '../test/seeded.js';
import { columnByKey } from '../views/library/listColumns.js';
import { createRowOrders } from './rowOrders.js';
import { sortPositions } from './sortPositions.js';

// Items with few distinct values per column, so that every sort meets many ties.
function library(count, seed = 3) {
  const random = seededRandom(seed);
  const pick = (list) => list[Math.floor(random() * list.length)];
  return Array.from({ length: count }, (_, i) => ({
    id: `i${i}`,
    title: pick(['', 'Cat', 'cat', 'Dog', 'ärger', 'Zebra']),
    fileName: pick(['b.gif', 'a.GIF', 'c.webp', 'Cat.gif']),
    filePath: pick(['/g/fun/x.gif', '/g/other/y.gif', '/h/z.gif', '']),
    fileSize: pick([0, 10, 20, undefined]),
    frameCount: pick([0, 5, 10]),
    durationMs: pick([0, 500, 1000]),
    hasTransparency: pick([true, false, undefined]),
    isSticker: pick([true, false]),
    dateAdded: pick(['2024-01-02T00:00:00Z', '2023-05-01T00:00:00Z', 'not a date', undefined]),
    usageCount: pick([0, 3, undefined]),
    fileType: pick(['gif', 'webp', undefined]),
    tags: [],
  }));
}
const folders = [{ id: 'f', path: '/g/fun', displayName: 'Fun' }];

// The list's rule as written: a stable sort by the key, ties in the items' order both ways.
function expected(items, key, ascending) {
  const sort = columnByKey[key].sort;
  const sign = ascending ? 1 : -1;
  return items
    .map((item, index) => ({ index, value: sort(item, folders) }))
    .sort((a, b) => (a.value < b.value ? -sign : a.value > b.value ? sign : a.index - b.index))
    .map((k) => k.index);
}

// The order worker, run in this thread.
class InThreadWorker {
  static posted = [];
  listeners = new Set();
  addEventListener(type, listener) {
    this.listeners.add(listener);
  }
  removeEventListener(type, listener) {
    this.listeners.delete(listener);
  }
  postMessage({ id, keys }) {
    InThreadWorker.posted.push(keys);
    setTimeout(() => {
      const data = { id, positions: sortPositions(keys) };
      for (const listener of [...this.listeners]) listener({ data });
    }, 0);
  }
}

// A fresh set of orders for each test, as a new page's index has; by column key, as the list asks.
let orders;
beforeEach(() => {
  orders = createRowOrders();
});
afterEach(() => orders.stopPreparing());
const rowOrder = (items, key, ascending, folders) =>
  orders.rowOrder(items, columnByKey[key], ascending, folders);
const prepareNameOrder = (items) => orders.prepareNameOrder(items, columnByKey.name);

describe('rowOrder', () => {
  const items = library(400);
  const sortable = Object.values(columnByKey)
    .filter((c) => c.sort)
    .map((c) => c.key);

  it.each(sortable)('sorts by %s stably in both directions', (key) => {
    for (const ascending of [true, false]) {
      expect(Array.from(rowOrder(items, key, ascending, folders))).toEqual(
        expected(items, key, ascending),
      );
    }
  });

  it('answers nothing for a column that does not sort', () => {
    expect(rowOrder(items, 'tags', true, folders)).toBeNull();
  });

  it('keeps an order for the same items and for an edit that leaves the keys; sorts again otherwise', () => {
    const list = library(300, 9);
    const first = rowOrder(list, 'name', true, folders);
    expect(rowOrder(list, 'name', true, folders)).toBe(first);
    // An edit that leaves the name as it was: a new list, the same order.
    const edited = list.slice();
    edited[5] = { ...list[5], tags: ['new'] };
    expect(rowOrder(edited, 'name', true, folders)).toBe(first);
    // A rename moves the item.
    const renamed = edited.slice();
    renamed[5] = { ...edited[5], title: '0 first' };
    const moved = rowOrder(renamed, 'name', true, folders);
    expect(moved[0]).toBe(5);
    expect(Array.from(moved)).toEqual(expected(renamed, 'name', true));
    // The folder order depends on the folders too.
    const byFolder = rowOrder(renamed, 'folder', true, folders);
    const renamedFolders = [{ ...folders[0], displayName: 'Aaa' }];
    expect(rowOrder(renamed, 'folder', true, renamedFolders)).not.toBe(byFolder);
  });
});

describe('prepareNameOrder', () => {
  it('makes the name order ahead in a worker, which a click on Name then finds', async () => {
    vi.stubGlobal('Worker', InThreadWorker);
    const items = library(6000, 11);
    expect(await prepareNameOrder(items)).toBe(true);
    expect(InThreadWorker.posted).toHaveLength(1);
    const prepared = rowOrder(items, 'name', true, folders);
    expect(Array.from(prepared)).toEqual(expected(items, 'name', true));
    // Made once: the same items again are not sent.
    expect(await prepareNameOrder(items)).toBe(true);
    expect(InThreadWorker.posted).toHaveLength(1);
    expect(rowOrder(items, 'name', true, folders)).toBe(prepared);
  });

  it('stops for a later list, and leaves a short list to be sorted when asked', async () => {
    vi.stubGlobal('Worker', InThreadWorker);
    InThreadWorker.posted.length = 0;
    const earlier = prepareNameOrder(library(8000, 12));
    const later = prepareNameOrder(library(7000, 13));
    expect(await earlier).toBe(false);
    expect(await later).toBe(true);
    expect(InThreadWorker.posted.map((keys) => keys.length)).toEqual([7000]);
    expect(await prepareNameOrder(library(100, 14))).toBe(false);
  });
});
