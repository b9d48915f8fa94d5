import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { afterFirstPaint, afterNextFrame } from './frames.js';

// The page's visibility as the test sets it, and the frames it lets the page paint.
function windowDouble() {
  let state = 'hidden';
  const frames = [];
  vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => state);
  vi.stubGlobal('requestAnimationFrame', (callback) => frames.push(callback));
  return {
    show() {
      state = 'visible';
      document.dispatchEvent(new Event('visibilitychange'));
    },
    paint() {
      frames.splice(0).forEach((callback) => callback(performance.now()));
    },
  };
}

describe('afterFirstPaint', () => {
  let window;
  beforeEach(() => {
    vi.useFakeTimers();
    window = windowDouble();
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  it('waits for the window to show and paint, where afterNextFrame gives up on a hidden one', async () => {
    const next = vi.fn();
    const first = vi.fn();
    afterNextFrame().then(next);
    afterFirstPaint().then(first);
    await vi.advanceTimersByTimeAsync(5000);
    expect(next).toHaveBeenCalled();
    expect(first).not.toHaveBeenCalled();
    window.show();
    // The first frame of a window just shown comes after its first layout, well past 100 ms.
    await vi.advanceTimersByTimeAsync(1000);
    expect(first).not.toHaveBeenCalled();
    window.paint();
    await vi.advanceTimersByTimeAsync(0);
    expect(first).toHaveBeenCalledTimes(1);
  });

  it('waits one task more with afterQueued, and no longer than its bound for a frame', async () => {
    window.show();
    const queued = vi.fn();
    const order = [];
    afterFirstPaint({ afterQueued: true }).then(queued);
    await vi.advanceTimersByTimeAsync(0);
    window.paint();
    setTimeout(() => order.push(queued.mock.calls.length), 0);
    await vi.advanceTimersByTimeAsync(1);
    expect(order).toEqual([0]);
    expect(queued).toHaveBeenCalledTimes(1);
    const unpainted = vi.fn();
    afterFirstPaint().then(unpainted);
    await vi.advanceTimersByTimeAsync(2999);
    expect(unpainted).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(unpainted).toHaveBeenCalledTimes(1);
  });
});
