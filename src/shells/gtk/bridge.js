// The page bridge, injected by the GTK shell into every page at document start, before any page
// script runs. The shell appends the call `({label, assetScheme})` with the window's label, so
// this file is one function expression.
//
// window.__PEL__ (frozen, not writable):
//   invoke(cmd, args = {})       -> Promise: resolves with the command's JSON answer, rejects with
//                                   its error text (a plain string). `args` is one JSON object.
//                                   A long answer comes in parts, which the bridge asks for and
//                                   joins; answers and events are taken in the order they came.
//   invokeText(cmd, text)        -> the same with the arguments as JSON text, sent as they are
//                                   (a page that builds a large argument text itself saves
//                                   serialising it twice).
//   bodyCall(cmd, {parts, hold}) -> Promise<{url, ticket}>: reserves the command's place among
//                                   this window's commands (the ones called later wait for it);
//                                   its arguments' JSON text (with `parts`: the text in parts,
//                                   see shells/parts/body_parts.hpp) then goes as the body of a
//                                   POST to url (from a worker, say), answered 200 + the JSON
//                                   result or 422 + the error text; any other status: refused,
//                                   not run.
//                                   With `hold` (only with `parts`) the body hands the shell the
//                                   item texts of its order ahead of cmd's next call in parts:
//                                   no command runs, answered 200 + null.
//   cancelBodyCall(ticket)       -> Promise: gives the reserved place up.
//   listen(event, callback)      -> Promise<unlisten>: callback({event, payload}) for every event
//                                   of that name sent to the application; unlisten() is
//                                   idempotent and answers nothing.
//   window.label                 -> this window's label ("main", "help", "splashscreen").
//   window.onCloseRequested(cb)  -> Promise<unlisten>: cb(event) on every close request of this
//                                   window; event.preventDefault() (or cb answering true, or a
//                                   promise of true) keeps the window open. The shell closes the
//                                   window once every callback has run and none prevented it.
//                                   A page that kept it open closes the window itself when it is
//                                   done (window.close()); a close request until then hides the
//                                   window at once without running cb, and the shell closes it
//                                   after a bound (30 s) at the latest. Quit and the signals
//                                   SIGTERM, SIGINT and SIGHUP are close requests of every window.
//                                   event.unattended is true for a quit nobody is there to answer
//                                   for (the signals, the end of the session); such a request
//                                   runs cb also while the page keeps a close back.
//   window.close()               -> Promise: a close request (the callbacks above run first); from
//                                   a page that kept a close back, the close it promised.
//   window.withdrawClose()       -> Promise: from a page that kept a close back, the close taken
//                                   back (its user chose to stay): the window stays open, the
//                                   program goes on, and the next close request runs cb again.
//   window.show()                -> Promise: shows and focuses the window.
//   version()                    -> Promise<string>: the application version ("1.26.22").
//   dialog.open({options})       -> Promise: chosen path, list of paths (options.multiple), or
//                                   null when cancelled. options: {title, directory, multiple,
//                                   defaultPath, filters: [{name, extensions: ["gif", ...]}]}.
//   dialog.save({options})       -> Promise: chosen path or null. options: {title, defaultPath,
//                                   filters}.
//   shell.open(url)              -> Promise: opens an http(s) or mailto address in the system's
//                                   default application.
//   convertFileSrc(path)         -> the address under which the page can load a local file.
//
// Shell functions (everything but the command calls and convertFileSrc) are granted per window;
// a call that is not granted rejects with the shell's refusal text.
//
// Window-drag regions: an element marked `data-drag-region` acts as a title bar. A primary press
// on it (or on anything inside it but a control: buttons, fields, links, and whatever is marked
// `data-no-drag`) moves the window; a second press in a double-click toggles maximize. A press a
// page handler has already taken (preventDefault) is left to that handler.
(function (config) {
  'use strict';
  if (window.__PEL__) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.pel;
  if (!handler) return;

  const CLOSE_EVENT = 'pel://close-requested';

  // The first answer of each command is marked in the page's timeline ("pel-answer:" + the
  // command) where it arrives, before it is parsed, for the start's timings; later ones are not,
  // so the marks stay few.
  const marked = new Set();
  function markFirstAnswer(message) {
    if (message.kind !== 'invoke' || marked.has(message.cmd)) return;
    marked.add(message.cmd);
    if (typeof performance !== 'undefined' && performance.mark) {
      performance.mark('pel-answer:' + message.cmd);
    }
  }

  // Answers, events and close requests are taken in the order they arrive. An answer that comes
  // in parts holds back what arrives after it until its parts are in: `behind` settles once every
  // answer in parts so far has been taken, null when none is on its way. What waited is taken in
  // a task of its own, as it would have arrived, once the callers of the one before have run.
  let behind = null;
  const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));
  function inTurn(take, later) {
    if (behind === null && !later) return take();
    const taken = (behind || Promise.resolve()).then(take);
    const settled = taken.then(nextTask, nextTask);
    behind = settled;
    settled.then(() => {
      if (behind === settled) behind = null;
    });
    return taken;
  }

  // A long answer's parts, asked for at once (the shell holds them; see gtk_answer_parts.hpp),
  // joined into its text.
  function answerParts(heldText) {
    const held = JSON.parse(heldText);
    const asked = [];
    for (let index = 0; index < held.parts; index++) {
      const part = { kind: 'answer-part', ticket: held.ticket, index: String(index) };
      asked.push(handler.postMessage(part));
    }
    return Promise.all(asked).then((parts) => parts.join(''), plainError);
  }

  // A rejection's text: the shell's error message, as a plain string.
  function plainError(error) {
    throw error && error.message ? error.message : String(error);
  }

  // The shell answers "1" + JSON text on success and "0" + error text on failure; "2" + the
  // parts that text comes in.
  function take(message, text) {
    markFirstAnswer(message);
    if (text[0] === '1') return text.length > 1 ? JSON.parse(text.slice(1)) : null;
    throw text.slice(1);
  }

  function call(message) {
    return handler.postMessage(message).then((answer) => {
      const text = String(answer);
      if (text[0] !== '2') return inTurn(() => take(message, text));
      const joined = answerParts(text.slice(1));
      return inTurn(() => joined.then((whole) => take(message, whole)), true);
    }, plainError);
  }

  // event name -> Map(id -> callback)
  const listeners = new Map();
  let nextId = 1;

  function addListener(event, callback) {
    if (typeof callback !== 'function') return Promise.reject('listen needs a callback');
    const id = nextId++;
    return call({ kind: 'listen', event: String(event) }).then(() => {
      let callbacks = listeners.get(event);
      if (!callbacks) listeners.set(event, (callbacks = new Map()));
      callbacks.set(id, callback);
      let done = false;
      return function unlisten() {
        if (done) return;
        done = true;
        const current = listeners.get(event);
        if (current) {
          current.delete(id);
          if (current.size === 0) listeners.delete(event);
        }
        call({ kind: 'unlisten', event: String(event) }).catch(() => {});
      };
    });
  }

  function deliver(event, payloadText) {
    const callbacks = listeners.get(event);
    if (!callbacks) return;
    const payload = JSON.parse(payloadText);
    for (const callback of Array.from(callbacks.values())) {
      try {
        callback({ event, payload });
      } catch (error) {
        console.error('Event listener failed:', event, error);
      }
    }
  }

  async function closeRequested(cause) {
    let prevented = false;
    const event = {
      windowLabel: config.label,
      unattended: Boolean(cause && cause.unattended),
      preventDefault() {
        prevented = true;
      },
      get defaultPrevented() {
        return prevented;
      },
    };
    const callbacks = Array.from((listeners.get(CLOSE_EVENT) || new Map()).values());
    for (const callback of callbacks) {
      try {
        if ((await callback(event)) === true) prevented = true;
      } catch (error) {
        console.error('Close-request listener failed:', error);
      }
    }
    call({ kind: 'close-handled', prevented }).catch(() => {});
  }

  function dialog(op) {
    return (request) => {
      const options = request && request.options ? request.options : {};
      return call({ kind: 'dialog', op, options: JSON.stringify(options) });
    };
  }

  const DRAG_REGION = '[data-drag-region]';
  const NO_DRAG = [
    'button', 'input', 'textarea', 'select', 'option', 'a[href]', 'label',
    '[contenteditable]:not([contenteditable="false"])',
    '[role="button"]', '[role="link"]', '[role="menuitem"]', '[role="checkbox"]', '[role="tab"]',
    '[role="slider"]', '[data-no-drag]',
  ].join(', ');

  function inDragRegion(target) {
    const element = target instanceof Element ? target : target && target.parentElement;
    const region = element && element.closest(DRAG_REGION);
    if (!region) return false;
    const control = element.closest(NO_DRAG);
    return !(control && region.contains(control));
  }

  window.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || event.defaultPrevented || event.detail > 2) return;
    if (!inDragRegion(event.target)) return;
    const op = event.detail === 2 ? 'toggle-maximize' : 'start-dragging';
    call({ kind: 'window', op }).catch((error) => console.error('Window ' + op + ' failed:', error));
  });

  const api = {
    invoke(cmd, args) {
      let text;
      try {
        text = JSON.stringify(args === undefined ? {} : args);
      } catch (error) {
        return Promise.reject(String(error && error.message ? error.message : error));
      }
      return call({ kind: 'invoke', cmd: String(cmd), args: text });
    },
    invokeText(cmd, text) {
      return call({ kind: 'invoke', cmd: String(cmd), args: String(text) });
    },
    bodyCall(cmd, options) {
      const parts = Boolean(options && options.parts);
      const hold = Boolean(options && options.hold);
      return call({ kind: 'body-begin', cmd: String(cmd), parts, hold });
    },
    cancelBodyCall(ticket) {
      return call({ kind: 'body-cancel', ticket: String(ticket) });
    },
    listen: addListener,
    window: Object.freeze({
      label: config.label,
      onCloseRequested: (callback) => addListener(CLOSE_EVENT, callback),
      close: () => call({ kind: 'window', op: 'close' }),
      show: () => call({ kind: 'window', op: 'show' }),
      withdrawClose: () => call({ kind: 'close-withdrawn' }),
    }),
    version: () => call({ kind: 'version' }),
    dialog: Object.freeze({ open: dialog('open'), save: dialog('save') }),
    shell: Object.freeze({ open: (url) => call({ kind: 'open-url', url: String(url) }) }),
    convertFileSrc(path) {
      return config.assetScheme + '://localhost/' + encodeURIComponent(String(path));
    },
    // Used by the shell only.
    __deliver(event, payloadText) {
      const taken = inTurn(() => deliver(event, payloadText));
      if (taken instanceof Promise) {
        taken.catch((error) => console.error('Event failed:', event, error));
      }
    },
    __closeRequested(cause) {
      inTurn(() => closeRequested(cause));
    },
  };
  Object.defineProperty(window, '__PEL__', {
    value: Object.freeze(api),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})
