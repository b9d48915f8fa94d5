// The list view's row orders: positions in its items, sorted by one column, stable (ties in the
// items' order). The list makes rows only for the positions it renders. The library index keeps
// one set of them (libraryIndex.js); a column is { key, sort(item, folders) } (listColumns.js).
//
// An order is kept with its items and keys: the same items (the store answers a new list for every
// change and changes no item in place) find it made, and so does a list that replaces a few items
// with ones of the same keys (an edit); the descending order is made from the ascending one. The
// name order of a large list is made ahead of need, its keys a slice at a time and their sort in a
// worker: sorting 100,000 names holds the page about 0.3 s, and a click on Name then finds it made.
//
//   orders      column key -> { items, folders, keys, positions, descending }, all of one item
//               list: an order of another list goes when one is kept
//   preparing   the number of the newest preparation of the name order: an older one stops
//   worker      the sorting worker (rowOrder.worker.js), started on first use

import { replacedPositions } from './itemLists.js';
import { workerOnDemand } from '../services/workers.js';
import { sortPositions } from './sortPositions.js';

const PREPARE_MINIMUM = 5000; // items; a shorter list sorts in a few ms when asked
const SLICE = 2000; // items whose keys are made in one task

const rowOrderWorker = () =>
  new Worker(new URL('./rowOrder.worker.js', import.meta.url), { type: 'module' });

// The folder column's keys depend on the library folders as well.
const foldersOf = (column, folders) => (column.key === 'folder' ? folders : null);

function keysOf(items, column, folders) {
  const keys = new Array(items.length);
  for (let i = 0; i < items.length; i += 1) keys[i] = column.sort(items[i], folders);
  return keys;
}

// Descending with ties in the items' order: the ascending order backwards, each run of equal keys
// in it forwards.
function reversed({ positions, keys }) {
  const out = new Int32Array(positions.length);
  let at = 0;
  for (let end = positions.length; end > 0;) {
    let start = end - 1;
    const key = keys[positions[start]];
    while (start > 0 && keys[positions[start - 1]] === key) start -= 1;
    for (let i = start; i < end; i += 1) out[at++] = positions[i];
    end = start;
  }
  return out;
}

/**
 * The row orders (see above): { rowOrder, prepareNameOrder, stopPreparing }. `replaced(before,
 * after)` answers the places two lists hold other items at (itemLists.js's replacedPositions).
 */
export function createRowOrders({
  makeWorker = rowOrderWorker,
  replaced = replacedPositions,
} = {}) {
  const orders = new Map();
  let preparing = 0;
  const worker = workerOnDemand(makeWorker);

  function keep(key, order) {
    for (const [other, kept] of orders) if (kept.items !== order.items) orders.delete(other);
    orders.set(key, order);
    return order;
  }

  // The kept order of the column for these items, also when they replace a few of its items with
  // ones of the same keys.
  function keptOrder(items, column, folders) {
    const known = orders.get(column.key);
    if (!known || known.folders !== folders) return null;
    if (known.items === items) return known;
    const changed = replaced(known.items, items);
    if (!changed) return null;
    for (const p of changed) if (column.sort(items[p], folders) !== known.keys[p]) return null;
    known.items = items;
    return keep(column.key, known);
  }

  /** The items' positions sorted by `column`; null for a column that does not sort. */
  function rowOrder(items, column, ascending, folders) {
    if (!column?.sort) return null;
    const uses = foldersOf(column, folders);
    let order = keptOrder(items, column, uses);
    if (!order) {
      const keys = keysOf(items, column, uses);
      order = keep(column.key, {
        items,
        folders: uses,
        keys,
        positions: sortPositions(keys),
        descending: null,
      });
    }
    if (ascending) return order.positions;
    order.descending ??= reversed(order);
    return order.descending;
  }

  /** Stops the name order being made ahead (the list is gone). */
  function stopPreparing() {
    preparing += 1;
  }

  /**
   * Makes the order of `column` (the list's name column) for these items ahead of need, where
   * workers exist and the list is large. A later call stops an earlier one. Answers a promise of
   * whether the order is made.
   */
  function prepareNameOrder(items, column, { minimum = PREPARE_MINIMUM } = {}) {
    const run = (preparing += 1);
    if (keptOrder(items, column, null)) return Promise.resolve(true);
    if (items.length < minimum || !worker.available()) return Promise.resolve(false);
    const keys = new Array(items.length);
    const start = globalThis.performance?.now?.() ?? 0;
    return new Promise((resolve) => {
      let i = 0;
      const step = () => {
        if (run !== preparing) return resolve(false);
        const end = Math.min(items.length, i + SLICE);
        for (; i < end; i += 1) keys[i] = column.sort(items[i]);
        if (i < items.length) {
          setTimeout(step, 0);
          return undefined;
        }
        worker.ask({ keys }).then((answer) => {
          const positions = answer?.positions;
          if (!positions || run !== preparing) return resolve(false);
          // A click on the column may have sorted these items meanwhile: that order stays.
          if (orders.get(column.key)?.items !== items) {
            keep(column.key, { items, folders: null, keys, positions, descending: null });
          }
          // A User Timing entry for the performance figures: from the first slice to the order.
          globalThis.performance?.measure?.('list-name-order', { start });
          resolve(true);
        });
        return undefined;
      };
      step();
    });
  }

  return { rowOrder, prepareNameOrder, stopPreparing };
}
