// Waiting for the page's next paint, for work that must not delay it.

const FRAME_WAIT = 100; // ms; a hidden window paints no frames, so nothing waits for one longer

export const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));

// Resolves in the first task after the next frame (or after FRAME_WAIT without one). With
// `afterQueued`, one task later, so that what the frame's own callbacks queued (input, timers)
// runs first. The wait without a frame counts from the end of the calling task: a task that
// itself runs longer than FRAME_WAIT (a re-render of a large view) must not use it up, or the
// work waiting for the frame would run before that frame.
export function afterNextFrame({ afterQueued = false } = {}) {
  return new Promise((resolve) => {
    let framed = false;
    let timer = null;
    setTimeout(() => {
      if (!framed) timer = setTimeout(resolve, FRAME_WAIT);
    }, 0);
    globalThis.requestAnimationFrame?.(() =>
      setTimeout(() => {
        framed = true;
        clearTimeout(timer);
        if (afterQueued) setTimeout(resolve, 0);
        else resolve();
      }, 0),
    );
  });
}
