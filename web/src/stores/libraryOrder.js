// The one ordered path of the library between the page and the native side. Everything that
// writes the library file, or reads what a write left, goes through it one at a time, in the order
// asked for: the page's saves of its working copy, the native commands that change the library
// (and save it themselves), and the reads the page takes its state from (a reload, the settings
// record). So a native change never meets a save of the page's that was built before it, and a
// save is never built from a state older than a native change whose answer the page has taken.
//
// An entry of the order is either
//   a save    built from the page's state when it starts (see below), so it holds every edit made
//             until then; a save asked for while one waits to start joins it, since it will hold
//             that state too;
//   a change  a task that calls a native command and takes its answer into the page's state; the
//             next entry starts only once the answer has been taken.
// In a large library a save takes its state after the next frame: making its parts holds the
// page's thread for a few ms at 100,000 items (building and sending its whole text, where no
// worker does that, a few hundred), and the change that asked for it is painted first; requests
// until then join it. How a save reaches the native side is the save call's
// (platform/partsCall.js).
//
// A task must not wait for an entry asked for from inside it (that entry waits for the task): a
// change asks for its save after it has ended (libraryWriter.js).
//
//   tail      settles when the last entry asked for has ended
//   open      the save asked for that has not taken its state yet, if any

import { afterNextFrame } from '../services/frames.js';

const ignore = () => {};

/**
 * The order over `write()`, which takes the page's state and saves it (a promise), where
 * `large()` tells whether a save waits for the next frame. Answers { save(), change(task) }, each
 * a promise settled as the entry ends (a change with the task's outcome), and drained(), a
 * promise settled once no entry is left.
 */
export function createLibraryOrder({ write, large }) {
  let tail = Promise.resolve();
  let open = null;
  let pending = 0; // entries asked for that have not ended

  function enter(run) {
    pending += 1;
    tail = run.then(ignore, ignore).then(() => {
      pending -= 1;
    });
    return run;
  }

  const after = (task) => enter(tail.then(task));

  function save() {
    if (open) return open;
    // With nothing ahead and no frame to wait for, the save starts in the task of the edit that
    // asked for it: before the views re-render for it, which would otherwise hold the edit back
    // from the native side for as long as their rendering takes.
    if (pending === 0 && !large()) return enter(write());
    const run = after(async () => {
      if (large()) await afterNextFrame({ afterQueued: true });
      open = null;
      return write();
    });
    open = run;
    return run;
  }

  // Settles once every entry asked for until then, and every one they asked for, has ended.
  async function drained() {
    while (pending > 0) await tail;
  }

  return { save, change: after, drained };
}
