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

// ms; a window that has just shown paints its first frame once its first layout is done, which
// at 100,000 items takes far longer than FRAME_WAIT; work waiting for that frame waits this long
// at most.
const SHOWN_FRAME_WAIT = 3000;

/**
 * Resolves in the first task after the first frame the page paints while its window shows (with
 * `afterQueued`, one task later, as afterNextFrame). The main window is hidden until the page
 * hands over from the splash, and a hidden window paints no frames, so afterNextFrame would give
 * up waiting and the work that waits for the first screen would run ahead of its first paint.
 */
export function afterFirstPaint({ afterQueued = false } = {}) {
  const doc = globalThis.document;
  const visible = () => doc?.visibilityState !== 'hidden';
  const shown = visible()
    ? Promise.resolve()
    : new Promise((resolve) => {
        const onChange = () => {
          if (!visible()) return;
          doc.removeEventListener('visibilitychange', onChange);
          resolve();
        };
        doc.addEventListener('visibilitychange', onChange);
      });
  return shown.then(
    () =>
      new Promise((resolve) => {
        let done = false;
        const go = () => {
          if (done) return;
          done = true;
          clearTimeout(timer);
          if (afterQueued) setTimeout(resolve, 0);
          else resolve();
        };
        const timer = setTimeout(go, SHOWN_FRAME_WAIT);
        if (globalThis.requestAnimationFrame) requestAnimationFrame(() => setTimeout(go, 0));
        else go();
      }),
  );
}
