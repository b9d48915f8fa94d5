// Waiting for the page's next paint, for work that must not delay it.

const FRAME_WAIT = 100; // ms; a hidden window paints no frames, so nothing waits for one longer

export const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));

// Resolves in the first task after the next frame (or after FRAME_WAIT without one). With
// `afterQueued`, one task later, so that what the frame's own callbacks queued (input, timers)
// runs first.
export function afterNextFrame({ afterQueued = false } = {}) {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, FRAME_WAIT);
    globalThis.requestAnimationFrame?.(() =>
      setTimeout(() => {
        clearTimeout(timer);
        if (afterQueued) setTimeout(resolve, 0);
        else resolve();
      }, 0),
    );
  });
}
