// The library saves' queue: saves run one at a time, so an older state never lands after a newer
// one. A save asked for while one runs waits for it and then writes the state of that moment;
// further requests in the meantime join the waiting one, since it will write their state too. In a
// large library a save takes its state after the next frame: making its parts holds the page's
// thread for a few ms at 100,000 items (building and sending its whole text, where no worker does
// that, a few hundred), and the change that asked for it is painted first; requests until then
// join it. How a save reaches the native side is the save call's (platform/partsCall.js).
//
//   running   the save under way, if any
//   waiting   the save that starts when it ends, if any
//   starting  the save waiting for its frame, if any

import { afterNextFrame } from '../services/frames.js';

/**
 * The queue over `write()`, which takes the state and saves it (a promise). `large()` tells
 * whether the library is large enough for a save to wait for the next frame. Answers save(): a
 * promise settled with the save that writes the state of the moment.
 */
export function createSaveQueue({ write, large }) {
  let running = null;
  let waiting = null;
  let starting = null;

  function start() {
    const run = (large() ? afterNextFrame({ afterQueued: true }) : Promise.resolve())
      .then(() => {
        starting = null;
        return write();
      })
      .finally(() => {
        if (running === run) running = null;
      });
    running = run;
    starting = run;
    return run;
  }

  return function save() {
    if (starting) return starting;
    if (waiting) return waiting;
    if (!running) return start();
    const next = running
      .catch(() => {})
      .then(() => {
        waiting = null;
        return start();
      });
    waiting = next;
    return next;
  };
}
