// The list's one comparison, shared by the page and the worker that sorts ahead of need.

/**
 * Positions 0..n-1 of the keys in plain order of the keys (numbers by value, texts by character
 * code), ties in position order.
 */
export function sortPositions(keys) {
  const positions = new Int32Array(keys.length);
  for (let i = 0; i < positions.length; i += 1) positions[i] = i;
  positions.sort((a, b) => (keys[a] < keys[b] ? -1 : keys[a] > keys[b] ? 1 : a - b));
  return positions;
}
