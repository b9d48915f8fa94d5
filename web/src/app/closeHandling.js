// Holds the main window's first close request back until the library has been saved, then closes
// the window whether the save worked or not. Later close requests are left to the shell, so a
// second click on the close button while the save runs closes the window at once.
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
