// What the store's modules work out from an item and keep while its fields stay the same: its
// search texts (gifQuery.js), its time (gifQuery.js) and its save text (wireText.js).
//
// The memo is kept on the item itself, under a symbol and not enumerable: a spread, an
// Object.assign, JSON text and a structured clone all leave it behind, so a new item object
// starts without one, as with a WeakMap keyed by the item. Each module still checks the fields it
// was made from, since a view may change an item in place.
//
// Not WeakMaps: the collector visits every WeakMap entry in the pause that ends a collection, and
// three entries per item made its longest pauses about twice as long at 100,000 items.

const MEMO = Symbol('item memo');
const aside = new WeakMap(); // for items that take no new property (frozen or sealed ones)

/** The item's memo: { search, time, save }, each null until its module fills it. */
export function memoOf(item) {
  const own = item[MEMO];
  if (own !== undefined) return own;
  if (!Object.isExtensible(item)) {
    let memo = aside.get(item);
    if (!memo) aside.set(item, (memo = newMemo()));
    return memo;
  }
  const memo = newMemo();
  Object.defineProperty(item, MEMO, { value: memo });
  return memo;
}

// Sealed: one shape for every memo, and no view's reactive proxy wraps it.
const newMemo = () => Object.seal({ search: null, time: null, save: null });
