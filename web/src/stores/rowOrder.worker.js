// Sorts the list's keys off the page's thread; the positions go back without a copy.
import { sortPositions } from './sortPositions.js';

self.onmessage = ({ data }) => {
  const { id, keys } = data ?? {};
  try {
    const positions = sortPositions(keys);
    self.postMessage({ id, positions }, [positions.buffer]);
  } catch {
    self.postMessage({ id, positions: null });
  }
};
