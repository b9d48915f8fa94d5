import { describe, expect, it } from 'vitest';
import { createLibraryOrder } from './libraryOrder.js';

// A write that records when it starts and ends when the test says so.
function writes() {
  const started = [];
  const pending = [];
  const write = () =>
    new Promise((resolve, reject) => {
      started.push(started.length + 1);
      pending.push({ resolve, reject });
    });
  return { write, started, pending };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('the library order', () => {
  it('starts a save with nothing ahead in the task that asks for it', () => {
    const w = writes();
    const order = createLibraryOrder({ write: w.write, large: () => false });
    order.save();
    expect(w.started).toEqual([1]);
  });

  it('runs entries one at a time in the order asked for; saves waiting to start are joined', async () => {
    const w = writes();
    const order = createLibraryOrder({ write: w.write, large: () => false });
    const seen = [];
    const first = order.save();
    let finishChange;
    const change = order.change(
      () =>
        new Promise((resolve) => {
          seen.push('change');
          finishChange = resolve;
        }),
    );
    const second = order.save();
    const third = order.save();
    expect(third).toBe(second);
    await flush();
    expect(seen).toEqual([]);
    w.pending[0].reject('disk full');
    await expect(first).rejects.toBe('disk full');
    await flush();
    expect(seen).toEqual(['change']);
    expect(w.started).toEqual([1]);
    finishChange('taken');
    await expect(change).resolves.toBe('taken');
    await flush();
    expect(w.started).toEqual([1, 2]);
    w.pending[1].resolve(null);
    await second;
  });
});
