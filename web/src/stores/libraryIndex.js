// The library index: everything the interface derives from the library's items and keeps between
// two looks at them, so that typing a query, choosing an order or editing one item does not walk
// 100,000 items again. The library store creates one (gif.js) and hands it to the views; a test
// takes a fresh one.
//
// Everything here rests on one rule of the store: an item object never changes, and an item list
// never changes either (an edit puts a changed copy in a new list). So the same object means a
// valid memo, and two lists of one length differ exactly where they hold other objects.
//
//   per item (its memo, on the item object under this index's own key)
//     search    its lower-cased texts, single and joined (gifQuery.js's searchTexts): made once
//     time      its dateAdded in ms: made once, with the search texts (an order reads it where
//               it is made, and the date afresh where not)
//   scanned     what a scan reads of every item of one list, by position: the flags and file
//               types, and once a scan matches a text, the search texts with the joined search
//               texts and tag texts (each one string with the items' starts). True for
//               `scanned.list`; for a list of the same length that holds other items at 64
//               places or fewer, those places are made again (the joined strings too where a
//               replaced item's texts changed), else everything is.
//   warming     the number of the newest preparation of search texts: an older one stops.
//   orders      per sort option, the library's order as positions, with the key of every
//               position it was made from: true for `order.list`, and for any list that holds the
//               same keys at the same positions (the sort is stable, ties in list order); ranks
//               (position -> place in the order) are made from it when first asked for.
//   prepared    per sort option, an order made ahead of need (the name order, sorted by the
//               worker below) for the keys it was made from: taken only for those very keys.
//   worker      the name order's worker (nameOrder.worker.js), started on first use; none where
//               there are no workers (services/workers.js).
//   last        the last filter answer: the list, query and filters it was for, the order it
//               used and the result. True for the same list and question; for a list that
//               replaces a few items of that list and holds the same sort keys there, patched.
//   counts      the sidebar's last counts (libraryCounts.js) with their list and folder paths:
//               true for those; for a list replacing a few items, patched. Those of a large
//               list counted afresh are made in slices (countsAtHand); `counting` numbers the
//               newest such run, and an older one stops.
//   tags        the last list of every tag with each tag's occurrences and their list: the same
//               way (allTagsAtHand makes a large list's in slices, `tagging` numbering the newest
//               run); the same set of tags answers the same array, so its readers need not update.
//   compared    the last pair of lists compared for the places they hold other items at, with
//               the answer: the parts above each compare the same pair after an edit.
//   rows        the list view's row orders by column, with the name order made ahead and its
//               worker (rowOrders.js): true for their item list, and for one that replaces a few
//               items with ones of the same keys.

import {
  compareKeys,
  flagsOf,
  joinTexts,
  keyOf,
  markMatches,
  matcher,
  nameKey,
  collator,
  samePositions,
  searchTexts,
  timeOf,
} from './gifQuery.js';
import {
  countsCounter,
  folderLookup,
  libraryCounts,
  patchedCounts,
  patchedOccurrences,
  tagListOf,
  tagOccurrences,
} from './libraryCounts.js';
import { copyOf, replacedPositions } from './itemLists.js';
import { createRowOrders } from './rowOrders.js';
import { workerOnDemand } from '../services/workers.js';
import { afterNextFrame } from '../services/frames.js';

const WARM_CHUNK = 2000; // items a task
const NAME_ORDER_MINIMUM = 5000; // items; a smaller library sorts its names at once
const COUNTS_AT_ONCE = 5000; // items; a smaller library is counted in the task that asks
const COUNT_CHUNK = 10000; // items counted a task

const emptyFacts = (n, withTexts = true) => ({
  all: withTexts ? new Array(n) : null,
  tags: withTexts ? new Array(n) : null,
  flags: new Uint8Array(n),
  types: new Array(n),
  joined: { all: null, tags: null },
});

const samePaths = (a, b) => a.length === b.length && a.every((path, i) => path === b[i]);

const nameOrderWorker = () =>
  new Worker(new URL('./nameOrder.worker.js', import.meta.url), { type: 'module' });

/**
 * A library index (see above): { filter, prepareSearchTexts, prepareNameOrder, itemTime, counts,
 * countsAtHand, allTags, rowOrder, prepareRowOrder, stopRowOrder }. `makeWorker` starts the name
 * order's worker, `makeRowWorker` the list's.
 */
export function createLibraryIndex({ makeWorker = nameOrderWorker, makeRowWorker } = {}) {
  // ---- per item ----
  // On the item itself, under a symbol and not enumerable: a spread, JSON text and a structured
  // clone leave it behind, so a copy starts without one. Not a WeakMap: the collector visits every
  // WeakMap entry in the pause that ends a collection, and at 100,000 items such entries made its
  // longest pauses about twice as long. Items that take no new property (frozen ones, in the
  // tests) keep theirs in a WeakMap.
  const MEMO = Symbol('library index');
  const aside = new WeakMap();
  const memoOf = (item) => {
    const own = item[MEMO] ?? aside.get(item);
    if (own !== undefined) return own;
    const memo = Object.seal({ search: null, time: null });
    if (Object.isExtensible(item)) Object.defineProperty(item, MEMO, { value: memo });
    else aside.set(item, memo);
    return memo;
  };

  function textsOf(item) {
    const memo = memoOf(item);
    return (memo.search ??= searchTexts(item));
  }

  /** The item's dateAdded in ms (gifQuery.js's timeOf), kept in its memo. */
  function itemTime(item) {
    const memo = memoOf(item);
    memo.time ??= timeOf(item.dateAdded);
    return memo.time;
  }

  // The same, read afresh where the item has no memo yet, without making one: the first order of
  // a new library reads every item's date once, and making a memo for each would cost that
  // first screen as much again. The memos come with the search texts, after it (fillTexts).
  const knownTime = (item) => (item[MEMO] ?? aside.get(item))?.time ?? timeOf(item.dateAdded);

  // ---- replaced items ----
  // After an edit the answer, the counts and the tag list each compare the list before with the
  // new one; lists never change, so one pair is compared once (a pass over the library each).
  let compared = null; // { before, after, changed }
  function replaced(before, after) {
    if (compared?.before !== before || compared.after !== after) {
      compared = { before, after, changed: replacedPositions(before, after) };
    }
    return compared.changed;
  }

  // ---- scan facts ----
  // The flags and file types of every item come cheap; their search texts (lower-cased and
  // joined) cost several times as much, so a scan that matches no text (the first screen, the
  // sidebar's views) leaves them unmade, and the first one that does, or their preparation after
  // the first screen, makes them.
  let scanned = null; // { list, all, tags, flags, types, joined: { all, tags } }
  let warming = 0;

  function fillFlags(facts, item, p) {
    facts.flags[p] = flagsOf(item);
    facts.types[p] = item.fileType ?? 'gif';
  }

  function fillTexts(facts, item, p) {
    itemTime(item);
    const text = textsOf(item);
    facts.all[p] = text.all;
    facts.tags[p] = text.tagText;
  }

  function fill(facts, item, p) {
    fillFlags(facts, item, p);
    fillTexts(facts, item, p);
  }

  // The scan's facts of the list, with its search texts where `withTexts`.
  function scanFacts(gifs, withTexts) {
    const known = scanned;
    let facts = known?.list === gifs ? known : null;
    const changed = !facts && known ? replaced(known.list, gifs) : null;
    if (changed) {
      facts = {
        all: known.all && copyOf(known.all),
        tags: known.tags && copyOf(known.tags),
        flags: known.flags.slice(),
        types: copyOf(known.types),
      };
      for (const p of changed) (facts.all ? fill : fillFlags)(facts, gifs[p], p);
      // Joined strings stay while no replaced item changed its texts.
      const sameTexts = facts.all && changed.every((p) => facts.all[p] === known.all[p]);
      const sameTags = facts.all && changed.every((p) => facts.tags[p] === known.tags[p]);
      facts.joined = {
        all: sameTexts ? known.joined.all : null,
        tags: sameTags ? known.joined.tags : null,
      };
    } else if (!facts) {
      facts = emptyFacts(gifs.length, false);
      for (let p = 0; p < gifs.length; p += 1) fillFlags(facts, gifs[p], p);
    }
    if (withTexts && !facts.all) {
      facts.all = new Array(gifs.length);
      facts.tags = new Array(gifs.length);
      facts.joined = { all: null, tags: null };
      for (let p = 0; p < gifs.length; p += 1) fillTexts(facts, gifs[p], p);
    }
    facts.list = gifs;
    scanned = facts;
    return facts;
  }

  function joinedOf(facts, which) {
    facts.joined[which] ??= joinTexts(facts[which]);
    return facts.joined[which];
  }

  /**
   * Makes the items' search texts ahead of the first search, and the scan's facts of the list
   * with its joined texts, a few thousand items a task so that no frame waits for it: the first
   * keystroke would otherwise make them for the whole library (about 0.2 s at 100,000 items). A
   * later call stops an earlier one. Answers a promise of whether it got to its end.
   */
  function prepareSearchTexts(gifs, { chunk = WARM_CHUNK } = {}) {
    warming += 1;
    const run = warming;
    // Facts kept for a list this one differs from in a few items at most (a reload that brought
    // back the items the page holds): the next search patches them.
    if (scanned?.all && (scanned.list === gifs || replaced(scanned.list, gifs))) {
      return Promise.resolve(true);
    }
    const before = scanned;
    const facts = emptyFacts(gifs.length);
    const tasks = [() => joinedOf(facts, 'all'), () => joinedOf(facts, 'tags')];
    return new Promise((resolve) => {
      let i = 0;
      const step = () => {
        if (run !== warming) return resolve(false);
        if (i < gifs.length) {
          const end = Math.min(gifs.length, i + chunk);
          for (; i < end; i += 1) fill(facts, gifs[i], i);
        } else if (tasks.length) {
          // A search since has made the facts of the list it saw, this one or a later one:
          // those stay, and these are not joined.
          if (scanned !== before && scanned !== facts) return resolve(true);
          facts.list = gifs;
          scanned = facts;
          // Each joined text in a task of its own (each a few tens of ms at 100,000 items).
          tasks.shift()();
        } else {
          return resolve(true);
        }
        setTimeout(step, 0);
        return undefined;
      };
      step();
    });
  }

  // ---- orders ----
  const orders = new Map(); // sortOption -> { keys, positions, list, ranks }
  const prepared = new Map(); // sortOption -> { keys, positions }

  function libraryOrder(gifs, sortOption) {
    const order = orders.get(sortOption);
    if (order?.list === gifs) return order;
    const key = keyOf(sortOption, knownTime);
    const keys = new Array(gifs.length);
    for (let i = 0; i < gifs.length; i += 1) keys[i] = key(gifs[i]);
    if (order && samePositions(keys, order.keys)) {
      order.list = gifs;
      return order;
    }
    const ready = prepared.get(sortOption);
    let positions;
    if (ready && samePositions(keys, ready.keys)) positions = ready.positions;
    else {
      const compare = compareKeys(sortOption);
      positions = Array.from({ length: keys.length }, (_, i) => i);
      positions.sort((a, b) => compare(keys[a], keys[b]) || a - b);
    }
    prepared.delete(sortOption);
    const made = { keys, positions, list: gifs, ranks: null };
    orders.set(sortOption, made);
    return made;
  }

  // The rank of each list position in an order, made when first asked for.
  function ranksOf(order) {
    if (!order.ranks) {
      const ranks = new Int32Array(order.positions.length);
      order.positions.forEach((position, rank) => {
        ranks[position] = rank;
      });
      order.ranks = ranks;
    }
    return order.ranks;
  }

  // ---- the name order, sorted ahead of need ----
  // Sorting 100,000 file names with the collator takes the page's thread about half a second; the
  // worker sorts them once the library is loaded, so that choosing the name order finds it made.
  // It compares with the page's own collator locale.
  const worker = workerOnDemand(makeWorker);

  /**
   * Sorts the list's file names off the page's thread (where workers exist and the list holds at
   * least `minimum` items), so that the name order is ready when it is chosen. Answers a promise
   * of whether it was made.
   */
  function prepareNameOrder(gifs, { minimum = NAME_ORDER_MINIMUM } = {}) {
    if (gifs.length < minimum || !worker.available()) return Promise.resolve(false);
    const keys = gifs.map(nameKey);
    const existing = orders.get('NameAscending');
    if (existing && samePositions(keys, existing.keys)) return Promise.resolve(true);
    const locale = collator.resolvedOptions().locale;
    return worker.ask({ keys, locale }).then((answer) => {
      if (answer?.positions) prepared.set('NameAscending', { keys, positions: answer.positions });
      return Boolean(answer?.positions);
    });
  }

  // ---- filtering ----
  let last = null; // { list, options, sortOption, order, result }

  // The last answer with the replaced items put in, taken out or swapped: the same list as
  // filtering again gives, found without a pass over the library. Null when that cannot be told
  // for sure.
  function patchLast(gifs, options, sortOption, passes) {
    if (!last || last.list === gifs) return null;
    if (last.options !== options || last.sortOption !== sortOption) return null;
    const order = orders.get(sortOption);
    if (order !== last.order || order.list !== last.list) return null;
    const changed = replaced(last.list, gifs);
    if (!changed) return null;
    const key = keyOf(sortOption, itemTime);
    for (const p of changed) if (key(gifs[p]) !== order.keys[p]) return null;
    const before = last.list;
    const pending = new Set(changed);
    let result = last.result;
    for (const p of changed) {
      pending.delete(p);
      const at = result.indexOf(before[p]);
      // An item held twice, or an old item that is still in the list elsewhere: filter again.
      if (at >= 0 && gifs.includes(before[p])) return null;
      const keepIt = passes(gifs[p]);
      if (at < 0 && !keepIt) continue;
      if (result === last.result) result = copyOf(result);
      if (at >= 0 && keepIt) result[at] = gifs[p];
      else if (at >= 0) result.splice(at, 1);
      else {
        // After the nearest item ahead of it in the order that the answer holds.
        const ranks = ranksOf(order);
        let index = 0;
        for (let rank = ranks[p] - 1; rank >= 0; rank -= 1) {
          const position = order.positions[rank];
          // A replaced item not yet seen to is still in the answer in its old form.
          const ahead = pending.has(position) ? before[position] : gifs[position];
          if (!pending.has(position) && !changed.includes(position) && !passes(ahead)) continue;
          const found = result.indexOf(ahead);
          if (found < 0) continue;
          index = found + 1;
          break;
        }
        result.splice(index, 0, gifs[p]);
      }
    }
    order.list = gifs;
    last = { ...last, list: gifs, result };
    return result;
  }

  /**
   * The library as the views show it (gifQuery.js's rules): `gifs` in library order, options
   * { query, mediaTypeFilter, sortOption, hideStickers }. The same question of the same list
   * answers the same array, which the views see as no change.
   */
  function filter(gifs, { query, mediaTypeFilter, sortOption, hideStickers }) {
    const q = (query ?? '').trim();
    const passes = matcher(q, hideStickers, mediaTypeFilter, textsOf);
    const options = `${q}\u0000${mediaTypeFilter}\u0000${hideStickers === true}`;
    if (last?.list === gifs && last.options === options && last.sortOption === sortOption) {
      return last.result;
    }
    const patched = patchLast(gifs, options, sortOption, passes);
    if (patched) return patched;

    // Filtering the library's order keeps it: a stable sort of the matches gives the same list.
    const order = libraryOrder(gifs, sortOption);
    const result = [];
    if (passes.scan) {
      const { texts, needle, mask, want, media } = passes.scan;
      const facts = scanFacts(gifs, needle !== undefined);
      const { flags, types } = facts;
      let hits = null;
      if (needle !== undefined) {
        hits = new Uint8Array(gifs.length);
        markMatches(joinedOf(facts, texts), needle, hits);
      }
      for (const p of order.positions) {
        if ((flags[p] & mask) === want && (!hits || hits[p]) && (!media || types[p] === media)) {
          result.push(gifs[p]);
        }
      }
    } else {
      for (const position of order.positions) {
        const item = gifs[position];
        if (passes(item)) result.push(item);
      }
    }
    last = { list: gifs, options, sortOption, order, result };
    return result;
  }

  // ---- what the views count ----
  let counted = null; // { items, folderPaths, counts, lookup }
  let counting = 0; // the newest countsAtHand: an older one's slices stop
  let tagged = null; // { items, occurrences, tags }
  let tagging = 0; // the newest call of allTagsAtHand: an older one's count stops

  // The kept counts when they are true for these items and paths, or patched from them.
  function keptCounts(items, folderPaths) {
    if (counted?.items === items && samePaths(counted.folderPaths, folderPaths)) {
      return counted.counts;
    }
    const changed =
      counted && samePaths(counted.folderPaths, folderPaths)
        ? replaced(counted.items, items)
        : null;
    const patched =
      changed &&
      patchedCounts(counted.counts, counted.items, items, changed, counted.lookup, itemTime);
    if (!patched) return null;
    counted = { ...counted, items, counts: patched };
    return patched;
  }

  const keepCounts = (items, folderPaths, made) => {
    counted = { items, folderPaths, counts: made, lookup: folderLookup(folderPaths) };
    return made;
  };

  /** The sidebar's counts of the items and folder paths (libraryCounts.js). */
  function counts(items, folderPaths = []) {
    return (
      keptCounts(items, folderPaths) ??
      keepCounts(items, folderPaths, libraryCounts(items, folderPaths, itemTime))
    );
  }

  // `add(from, to)` over `length` items, `chunk` of them a task from after the next frame, then
  // `done()`; it stops at the first task where `current()` is false (a later call came first).
  function inSlices(length, chunk, current, add, done) {
    let from = 0;
    const step = () => {
      if (!current()) return;
      const to = Math.min(length, from + chunk);
      add(from, to);
      from = to;
      if (from < length) setTimeout(step, 0);
      else done();
    };
    afterNextFrame().then(step);
  }

  /**
   * The counts as counts() answers them where that takes no pass over a large library (at least
   * `minimum` items): kept or patched ones, or those of a small library. Otherwise null, and they
   * are made after the next frame, `chunk` items a task, so that the first screen and the frames
   * after it do not wait for them; `ready(counts)` is then called with them, unless a later call
   * came first.
   */
  function countsAtHand(
    items,
    folderPaths,
    ready,
    { minimum = COUNTS_AT_ONCE, chunk = COUNT_CHUNK } = {},
  ) {
    counting += 1;
    if (items.length < minimum) return counts(items, folderPaths);
    const kept = keptCounts(items, folderPaths);
    if (kept) return kept;
    const run = counting;
    const counter = countsCounter(folderPaths, itemTime);
    inSlices(
      items.length,
      chunk,
      () => run === counting,
      (from, to) => counter.add(items, from, to),
      () => ready(keepCounts(items, folderPaths, counter.counts)),
    );
    return null;
  }

  /** Every non-reserved tag of the items, once each, in code-unit order (allTagsOf). */
  function allTags(items) {
    if (tagged?.items === items) return tagged.tags;
    const changed = tagged ? replaced(tagged.items, items) : null;
    if (changed) {
      const { counts: occurrences, same } = patchedOccurrences(
        tagged.occurrences,
        tagged.items,
        items,
        changed,
      );
      // A tag that went and came back leaves the set as it was.
      const tags = same ? tagged.tags : tagListOf(occurrences);
      const unchanged =
        tags.length === tagged.tags.length && tags.every((t, i) => t === tagged.tags[i]);
      tagged = { items, occurrences, tags: unchanged ? tagged.tags : tags };
      return tagged.tags;
    }
    const occurrences = tagOccurrences(items);
    tagged = { items, occurrences, tags: tagListOf(occurrences) };
    return tagged.tags;
  }

  /**
   * The tag list as allTags() answers it where that takes no pass over a large library (at least
   * `minimum` items): kept or patched, or a small library's. Otherwise null, and it is made after
   * the next frame, `chunk` items a task; `ready(tags)` is then called with it, unless a later
   * call came first.
   */
  function allTagsAtHand(items, ready, { minimum = COUNTS_AT_ONCE, chunk = COUNT_CHUNK } = {}) {
    tagging += 1;
    if (
      items.length < minimum ||
      tagged?.items === items ||
      (tagged && replaced(tagged.items, items))
    ) {
      return allTags(items);
    }
    const run = tagging;
    const occurrences = new Map();
    inSlices(
      items.length,
      chunk,
      () => run === tagging,
      (from, to) => tagOccurrences(items, occurrences, from, to),
      () => {
        tagged = { items, occurrences, tags: tagListOf(occurrences) };
        ready(tagged.tags);
      },
    );
    return null;
  }

  // ---- the list view's rows ----
  const rows = createRowOrders({
    replaced,
    ...(makeRowWorker ? { makeWorker: makeRowWorker } : {}),
  });

  return {
    filter,
    prepareSearchTexts,
    prepareNameOrder,
    itemTime,
    counts,
    countsAtHand,
    allTags,
    allTagsAtHand,
    rowOrder: rows.rowOrder,
    prepareRowOrder: rows.prepareNameOrder,
    stopRowOrder: rows.stopPreparing,
  };
}
