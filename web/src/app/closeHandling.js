// Holds the main window's first close request back until the library has been saved, then closes
// the window. `save` waits for the edits still under way (a tag normalisation, say) before it
// writes, so an edit made just before the close is in it.
//
// A save that fails would lose the edits the window still shows, so the close asks first (`ask`,
// see below): "Retry" saves again and closes once that works; "Quit without saving" closes;
// "Cancel" (or Escape) takes the close back: the shell is told the window stays (withdrawClose),
// and the next close request starts over with a save.
// A close nobody is there to answer (the event's `unattended`: a signal, the end of the session)
// never asks: it saves once more, logs a failure, and closes.
//
// Later close requests are the shell's: while the page holds its close, a click on the close
// button or Ctrl+Q hides the window at once without asking the page, and the shell closes it
// after its bound (30 s; see the window contract in platform/page.js). The page only sees its
// document turn hidden. When that happens while the question waits, the close saves once more and
// closes if that works; if not, the question stays as it is (a minimised window turns hidden too,
// and its user may be freeing space), and the shell's bound ends a close. A question that comes up
// in a window a second close has hidden shows the window again: the edits would go unsaved
// without a word. A quit nobody attends reaches the page also while it holds its close.
import { currentWindow, errorText } from '../platform/page.js';

/**
 * Installs the close handling; answers { dispose, tryAgain, quitWithoutSaving, cancel }: dispose
 * drops it (when the root component unmounts), the other three answer the question. `ask(question)` shows the
 * question { reason, trying } (the save's error text; whether a save runs for it), or hides it
 * (null); without `ask` a failed save closes the window as a saved one does.
 */
export function installCloseHandling({
  save,
  ask = null,
  getWindow = currentWindow,
  doc = globalThis.document,
}) {
  let win;
  try {
    win = getWindow();
  } catch {
    return { dispose() {}, tryAgain() {}, quitWithoutSaving() {}, cancel() {} };
  }

  let unlisten = null;
  let disposed = false;
  // open → saving (a close was asked for) ⇄ asking (its save failed) → closed, or back to open
  // (the question cancelled)
  let state = 'open';
  let unattended = false; // a close request said nobody is there to answer
  let reason = '';

  const drop = () => {
    const stop = unlisten;
    unlisten = null;
    if (stop) stop();
  };

  const hidden = () => doc?.visibilityState === 'hidden';
  const show = (question) => {
    if (ask) ask(question);
  };

  async function close() {
    state = 'closed';
    show(null);
    doc?.removeEventListener('visibilitychange', onVisibility);
    drop();
    try {
      await win.close();
    } catch (error) {
      console.error('Failed to close window after save:', error);
    }
  }

  async function attempt() {
    const asked = state === 'asking';
    state = 'saving';
    show(asked && !unattended ? { reason, trying: true } : null);
    try {
      await save();
    } catch (error) {
      console.error('Failed to save snapshot on close:', error);
      reason = errorText(error);
      if (unattended || !ask) {
        if (unattended) console.error('Closing without saving the library, nobody to ask:', reason);
        await close();
        return;
      }
      state = 'asking';
      show({ reason, trying: false });
      if (!asked && hidden()) {
        win.show().catch((shown) => console.error('Failed to show the window to ask:', shown));
      }
      return;
    }
    await close();
  }

  function onVisibility() {
    if (state === 'asking' && hidden()) attempt();
  }

  function onCloseRequested(event) {
    // While the page holds its close, every request is held with it.
    event.preventDefault();
    if (event.unattended === true) {
      unattended = true;
      show(null); // nobody will answer it
    }
    if (state === 'open') {
      doc?.addEventListener('visibilitychange', onVisibility);
      attempt();
    } else if (state === 'asking' && unattended) {
      attempt();
    }
  }

  Promise.resolve()
    .then(() => win.onCloseRequested(onCloseRequested))
    .then((stop) => {
      if (disposed) stop();
      else unlisten = stop;
    })
    .catch((error) => console.error('Failed to watch the window close request:', error));

  return {
    dispose() {
      disposed = true;
      doc?.removeEventListener('visibilitychange', onVisibility);
      drop();
    },
    tryAgain() {
      if (state === 'asking') attempt();
    },
    quitWithoutSaving() {
      if (state !== 'asking') return;
      console.warn('Closing without saving the library:', reason);
      close();
    },
    cancel() {
      if (state !== 'asking') return;
      state = 'open';
      show(null);
      doc?.removeEventListener('visibilitychange', onVisibility);
      // Until the shell hears it, it holds the window as closing: a further close would hide it
      // without asking, and the shell's bound would end it with the edits unsaved.
      Promise.resolve()
        .then(() => win.withdrawClose())
        .catch((error) => console.error('Failed to withdraw the window close:', error));
    },
  };
}
