// Holds the main window's first close request back until the library has been saved, then closes
// the window whether the save worked or not. `save` waits for the edits still under way (a tag
// normalisation, say) before it writes, so an edit made just before the close is in it. Later
// close requests are the shell's: while this save runs, a second click on the close button (or a
// second Ctrl+Q) hides the window at once and the shell waits, within a bound, for the close
// below (see the shell's window contract in platform/page.js).
import { currentWindow } from '../platform/page.js';

/** Installs the close handling; answers { dispose } to drop it (when the root component unmounts). */
export function installCloseHandling({ save, getWindow = currentWindow }) {
  let win;
  try {
    win = getWindow();
  } catch {
    return { dispose() {} };
  }

  let unlisten = null;
  let disposed = false;
  let handled = false;

  const drop = () => {
    const stop = unlisten;
    unlisten = null;
    if (stop) stop();
  };

  async function saveThenClose() {
    try {
      await save();
    } catch (error) {
      console.error('Failed to save snapshot on close:', error);
    }
    drop();
    try {
      await win.close();
    } catch (error) {
      console.error('Failed to close window after save:', error);
    }
  }

  Promise.resolve()
    .then(() =>
      win.onCloseRequested((event) => {
        if (handled) return;
        handled = true;
        event.preventDefault();
        saveThenClose();
      }),
    )
    .then((stop) => {
      if (disposed) stop();
      else unlisten = stop;
    })
    .catch((error) => console.error('Failed to watch the window close request:', error));

  return {
    dispose() {
      disposed = true;
      drop();
    },
  };
}
