// Test double of the native bridge, for every interface test.
//
// It installs a fake `window.__PEL__`, so the real page module (src/platform/page.js) runs over it
// and a test sees exactly what the native side would receive. Each call is recorded with its
// arguments as they cross the bridge (a JSON round trip: key order kept, undefined values dropped).
//
//   import { installPageDouble, rejectWith } from '../test/pageDouble.js';
//
//   const page = installPageDouble({
//     commands: {
//       load_snapshot: snapshotFixture,         // a value: answered as a fresh deep copy
//       normalize_tags: ({ tags }) => tags,      // a function (args, call): its result or promise
//       copy_to_clipboard: rejectWith('File missing: /a.gif'), // fails with that text
//     },
//     version: '1.2.3',                         // appVersion()
//     windowLabel: 'main',                      // currentWindow().label
//     dialogs: { open: '/picked', save: null }, // values or functions of the options
//   });
//
//   page.calls                   every call in order: { kind, name, args, json } with kind
//                                'invoke', 'listen', 'unlisten', 'window', 'dialog', 'shell' or
//                                'version' (json: the argument text as sent)
//   page.invocations('cmd')      the recorded invoke calls of one command (all without a name)
//   page.argsOf('cmd', n = -1)   the arguments of the n-th call of a command (last by default)
//   page.answer('cmd', v)        sets or replaces a command's answer (value, function, rejectWith)
//   page.hold('cmd')             the next call of cmd waits: answers { resolve(value),
//                                reject(text), called (a promise of its arguments) }; held calls
//                                queue in order
//   page.emit('event', payload)  delivers an event to its current listeners; answers how many
//   page.listenerCount('event')
//   page.requestClose(options)   a close request of the window (the user's click; with
//                                { unattended: true } a signal's), as the shell makes it: runs the
//                                handlers, answers { prevented }; a request nobody prevented marks
//                                page.window.closed, a prevented one page.window.closing until
//                                the page's window.close(), which is a close request too. A
//                                request while closing hides the window (page.window.hidden, the
//                                document's visibility "hidden") without the handlers, but for an
//                                unattended one, and answers { hidden: true }. The page's
//                                window.withdrawClose() ends page.window.closing; the window
//                                stays open.
//   page.setHidden(hidden)       the window leaves the screen or comes back (minimised, say)
//   page.window                  { label, closed, closing, hidden, closeCalls, showCalls,
//                                withdrawCalls }
//   page.flush()                 waits until pending promise callbacks have run
//   page.uninstall()             removes the double (also done by installing another)
//
// A command without an answer rejects with "No answer for command: {cmd}", so a test notices a call
// it did not expect.

const ANSWER_REJECT = Symbol('reject');

/** An answer that makes the command fail with the given error text. */
export function rejectWith(text) {
  return { [ANSWER_REJECT]: text };
}

const copy = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));

export function installPageDouble(fixture = {}) {
  const answers = new Map(Object.entries(fixture.commands ?? {}));
  const holds = new Map();
  const listeners = new Map();
  const closeHandlers = new Set();
  const calls = [];

  const record = (kind, name, args) => {
    const json = args === undefined ? undefined : JSON.stringify(args);
    const entry = { kind, name, args: json === undefined ? undefined : JSON.parse(json), json };
    calls.push(entry);
    return entry;
  };

  const answerWith = async (answer, args, entry) => {
    if (answer && typeof answer === 'object' && ANSWER_REJECT in answer) {
      throw answer[ANSWER_REJECT];
    }
    if (typeof answer === 'function') return copy(await answer(args, entry));
    return copy(answer);
  };

  const win = {
    label: fixture.windowLabel ?? 'main',
    closed: false,
    closing: false,
    hidden: false,
    closeCalls: 0,
    showCalls: 0,
    withdrawCalls: 0,
  };
  let ownVisibility = false;
  // A double installed over an earlier one starts on the screen, whatever that one left.
  if (typeof document !== 'undefined' && Object.hasOwn(document, 'visibilityState')) {
    delete document.visibilityState;
  }

  // The page sees its window leave the screen as its document's visibility.
  function setHidden(hidden) {
    win.hidden = hidden;
    if (typeof document === 'undefined') return;
    ownVisibility = true;
    Object.defineProperty(document, 'visibilityState', {
      configurable: true,
      get: () => (hidden ? 'hidden' : 'visible'),
    });
    document.dispatchEvent(new Event('visibilitychange'));
  }

  const bridge = {
    invoke(cmd, args) {
      const entry = record('invoke', cmd, args ?? {});
      const queue = holds.get(cmd);
      if (queue?.length) {
        const held = queue.shift();
        held.arrived(entry.args);
        return held.promise;
      }
      if (!answers.has(cmd)) return Promise.reject(`No answer for command: ${cmd}`);
      return answerWith(answers.get(cmd), entry.args, entry);
    },
    listen(event, callback) {
      record('listen', event);
      if (!listeners.has(event)) listeners.set(event, new Set());
      const box = { callback };
      listeners.get(event).add(box);
      return Promise.resolve(() => {
        record('unlisten', event);
        listeners.get(event)?.delete(box);
      });
    },
    window: {
      get label() {
        return win.label;
      },
      onCloseRequested(callback) {
        record('window', 'onCloseRequested');
        const box = { callback };
        closeHandlers.add(box);
        return Promise.resolve(() => closeHandlers.delete(box));
      },
      // As in the shell, close() is a close request: the handlers run first and may keep it open.
      close() {
        record('window', 'close');
        win.closeCalls += 1;
        win.closing = false; // from a page that kept a close back: it is done
        runCloseRequest();
        return Promise.resolve();
      },
      // From a page that kept a close back: the close is taken back and the window stays.
      withdrawClose() {
        record('window', 'withdrawClose');
        win.withdrawCalls += 1;
        win.closing = false;
        return Promise.resolve();
      },
      show() {
        record('window', 'show');
        win.showCalls += 1;
        if (win.hidden) setHidden(false);
        return Promise.resolve();
      },
    },
    version() {
      record('version', 'version');
      return Promise.resolve(fixture.version ?? '0.0.0');
    },
    dialog: {
      open(args) {
        record('dialog', 'open', args);
        const a = fixture.dialogs?.open ?? null;
        return Promise.resolve(typeof a === 'function' ? a(args.options) : a);
      },
      save(args) {
        record('dialog', 'save', args);
        const a = fixture.dialogs?.save ?? null;
        return Promise.resolve(typeof a === 'function' ? a(args.options) : a);
      },
    },
    shell: {
      open(url) {
        record('shell', 'open', { url });
        return Promise.resolve(null);
      },
    },
    convertFileSrc(path) {
      return `asset://localhost/${encodeURIComponent(path)}`;
    },
  };

  function runHandlers(unattended) {
    let prevented = false;
    const nativeEvent = {
      unattended,
      preventDefault() {
        prevented = true;
      },
    };
    for (const box of [...closeHandlers]) {
      if (box.callback(nativeEvent) === true) prevented = true;
    }
    return prevented;
  }

  function runCloseRequest({ unattended = false } = {}) {
    if (win.closing) {
      setHidden(true);
      if (unattended) runHandlers(true); // the answer counts for nothing: the close is held already
      return { hidden: true };
    }
    const prevented = runHandlers(unattended);
    if (prevented) win.closing = true;
    else win.closed = true;
    return { prevented };
  }

  const previous = globalThis.__PEL__;
  globalThis.__PEL__ = bridge;

  return {
    calls,
    window: win,
    invocations(cmd) {
      return calls.filter((c) => c.kind === 'invoke' && (cmd === undefined || c.name === cmd));
    },
    argsOf(cmd, n = -1) {
      const list = this.invocations(cmd);
      return list.at(n)?.args;
    },
    answer(cmd, answer) {
      answers.set(cmd, answer);
    },
    hold(cmd) {
      let resolve;
      let reject;
      let arrived;
      const promise = new Promise((res, rej) => {
        resolve = (value) => res(copy(value));
        reject = (text) => rej(text);
      });
      const called = new Promise((res) => {
        arrived = res;
      });
      if (!holds.has(cmd)) holds.set(cmd, []);
      holds.get(cmd).push({ promise, arrived });
      return { resolve, reject, called };
    },
    emit(event, payload) {
      const boxes = [...(listeners.get(event) ?? [])];
      for (const box of boxes) box.callback({ event, payload: copy(payload) });
      return boxes.length;
    },
    listenerCount(event) {
      return listeners.get(event)?.size ?? 0;
    },
    requestClose(options) {
      return runCloseRequest(options);
    },
    setHidden,
    // Microtask turns only, so it also works under fake timers.
    async flush() {
      for (let i = 0; i < 50; i += 1) await Promise.resolve();
    },
    uninstall() {
      if (globalThis.__PEL__ === bridge) globalThis.__PEL__ = previous;
      if (ownVisibility) delete document.visibilityState;
    },
  };
}
