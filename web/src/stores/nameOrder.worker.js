// Sorts file names for the library's name order off the page's thread: positions 0..n-1 of the
// given keys, by the collator of the page's locale, ties in list order (as the page sorts them).
self.onmessage = ({ data }) => {
  const { id, keys, locale } = data ?? {};
  try {
    const collator = new Intl.Collator(locale);
    const positions = Array.from({ length: keys.length }, (_, i) => i);
    positions.sort((a, b) => collator.compare(keys[a], keys[b]) || a - b);
    self.postMessage({ id, positions });
  } catch {
    self.postMessage({ id, positions: null });
  }
};
