// The page module: the only place that touches the native bridge.
//
// The desktop shell injects `window.__PEL__` before any page script runs. Everything the pages need
// of the native side goes through the functions below, so a change of the bridge touches this file
// alone.
//
// Bridge contract (what this module expects of `window.__PEL__`):
//   invoke(cmd, args)         -> Promise of the command's JSON result; rejects with the error text
//   invokeText(cmd, text)     -> the same with the arguments as JSON text (optional: without it
//                                the text is parsed and passed to invoke)
//   bodyCall(cmd, { parts[, hold] })
//                             -> Promise of { url, ticket } (optional: without it commands take
//                                their arguments through invokeText): reserves the command's
//                                place among the window's commands at once; its arguments' JSON
//                                text (with `parts`, in the parts of partsBody.js's
//                                partsBody) then goes as the body of a POST to url, from the page or
//                                one of its workers, and that request is answered with the
//                                command's answer: status 200 and the JSON result, 422 and the
//                                error text; any other status refuses the request and the
//                                command has not run. With `hold` (only with `parts`) no
//                                command runs: the body hands the shell the item texts its
//                                order names ahead of cmd's next call in parts, and is answered
//                                200 and null. The window's later commands wait for the
//                                request, so a page that will not send it says so:
//   cancelBodyCall(ticket)    -> Promise; gives a reserved place up
//   listen(event, callback)   -> unlisten function, or a Promise of one;
//                                callback({ event, payload })
//   window                    -> the calling window { label, onCloseRequested(cb), close(), show(),
//                                withdrawClose() } (or a function answering it); cb receives the
//                                native close event, whose preventDefault() keeps the window open;
//                                cb answering true means the same; its `unattended` is true for a
//                                quit nobody is there to answer for (a signal, the end of the
//                                session): such a request reaches cb also while the page keeps a
//                                close back (see below). A page that keeps a close back closes the
//                                window itself (close()) when it is done; until then a further
//                                close request hides the window at once, without cb (but for an
//                                unattended one), and the shell closes it after a bound (30 s) at
//                                the latest. withdrawClose() takes a kept-back close back instead:
//                                the window stays open and the program running, and the next close
//                                request reaches cb again. The program's quit requests (Quit,
//                                SIGTERM, SIGINT, SIGHUP) are close requests of every window; the
//                                signals' are unattended.
//   version()                 -> the application version text (or a Promise of it)
//   dialog.open({ options })  -> Promise of the chosen path, list of paths, or null when cancelled
//   dialog.save({ options })  -> Promise of the chosen path, or null when cancelled
//   shell.open(url)           -> Promise; opens an http(s) or mailto address in the system's
//                                default application
//   convertFileSrc(path)      -> address of a local file through the web view's file protocol

const BRIDGE_MISSING = 'Native bridge not available';

// Looked up on every call: the bridge exists before the page runs, and tests install their double
// after this module has loaded.
function bridge() {
  const b = globalThis.__PEL__;
  if (!b) throw new Error(BRIDGE_MISSING);
  return b;
}

// Callers show command errors as they stand, so every rejection of this module carries plain text.
export function errorText(error) {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  if (error && typeof error === 'object' && typeof error.message === 'string') return error.message;
  return String(error);
}

// Runs a bridge call as a promise that rejects with plain text, whatever the bridge threw.
function asPromise(run) {
  let promise;
  try {
    promise = Promise.resolve(run());
  } catch (error) {
    promise = Promise.reject(error);
  }
  return promise.catch((error) => {
    throw errorText(error);
  });
}

/** Invokes a native command; resolves with its JSON result, rejects with its error text. */
export function invoke(cmd, args = {}) {
  return asPromise(() => bridge().invoke(cmd, args));
}

/**
 * Invokes a native command with its arguments already as JSON text (a large argument built by the
 * caller is not serialised again).
 */
export function invokeText(cmd, argsText) {
  return asPromise(() => {
    const b = bridge();
    return typeof b.invokeText === 'function'
      ? b.invokeText(cmd, argsText)
      : b.invoke(cmd, JSON.parse(argsText));
  });
}

/** Whether the bridge takes command arguments as a request body (beginBodyCall). */
export function bodyCallsAvailable() {
  return typeof globalThis.__PEL__?.bodyCall === 'function';
}

/**
 * Reserves a command's place among the window's commands, to be sent with postBody: resolves with
 * { url, ticket }. Called on the page's thread, in the order of its other commands. `parts`: the
 * body will be the arguments' text in parts; `hold`: with parts, it only hands the shell item
 * texts ahead of the command's next call (see bodyCall above).
 */
export function beginBodyCall(cmd, { parts = false, hold = false } = {}) {
  return asPromise(() => bridge().bodyCall(String(cmd), hold ? { parts, hold } : { parts }));
}

/** Gives a reserved place up (the body will not come); never rejects. */
export function cancelBodyCall(ticket) {
  return asPromise(() => bridge().cancelBodyCall(String(ticket))).catch(() => {});
}

/**
 * Sends a reserved command's arguments (JSON text, or its UTF-8 bytes, or with `parts` the bytes
 * of their parts) to its address; usable from a worker, which has no bridge. Resolves with
 * { ran: true, ok: true, value } for the command's result, { ran: true, ok: false, error } for
 * its error text, { ran: false, error } when the request was refused or failed and the command
 * has not run.
 */
export async function postBody(url, args, { parts = false } = {}) {
  let response;
  let text;
  try {
    response = await fetch(url, {
      method: 'POST',
      headers: { 'Content-Type': parts ? 'application/octet-stream' : 'application/json' },
      body: args,
      cache: 'no-store',
    });
    text = await response.text();
  } catch (error) {
    return { ran: false, error: errorText(error) };
  }
  if (response.status === 200) {
    try {
      return { ran: true, ok: true, value: text === '' ? null : JSON.parse(text) };
    } catch (error) {
      return { ran: true, ok: false, error: errorText(error) };
    }
  }
  if (response.status === 422) return { ran: true, ok: false, error: text };
  return { ran: false, error: `${response.status} ${text}` };
}

function toEvent(name, delivered) {
  if (delivered && typeof delivered === 'object' && 'payload' in delivered) return delivered;
  return { event: name, payload: delivered };
}

// An unlisten function that may safely be called more than once.
function once(unlisten) {
  let done = false;
  return () => {
    if (done) return;
    done = true;
    if (typeof unlisten === 'function') unlisten();
  };
}

/**
 * Listens for a native event; the handler receives { event, payload }.
 * Resolves to a function that stops listening (idempotent).
 */
export async function listen(event, handler) {
  const unlisten = await asPromise(() =>
    bridge().listen(event, (delivered) => handler(toEvent(event, delivered))),
  );
  return once(unlisten);
}

/**
 * The window this page runs in. Throws when the shell offers none.
 *   label
 *   onCloseRequested(handler) -> Promise of an unlisten function. The handler receives an event
 *     with preventDefault() and `unattended` (see the bridge contract above); a handler that calls
 *     preventDefault (or answers true) synchronously holds the close back, otherwise the shell
 *     closes the window once the handlers have run. A handler that holds it back closes the
 *     window itself when done, or takes the close back (withdrawClose); a close request
 *     meanwhile hides the window (see the bridge contract above).
 *   close(), show(), withdrawClose() -> Promises
 */
export function currentWindow() {
  const b = bridge();
  const native = typeof b.window === 'function' ? b.window() : b.window;
  if (!native) throw new Error('Current window not available');
  return {
    label: native.label,
    async onCloseRequested(handler) {
      const unlisten = await asPromise(() =>
        native.onCloseRequested((nativeEvent) => {
          let prevented = false;
          const event = {
            windowLabel: native.label,
            unattended: nativeEvent?.unattended === true,
            get defaultPrevented() {
              return prevented;
            },
            preventDefault() {
              prevented = true;
              nativeEvent?.preventDefault?.();
            },
          };
          if (handler(event) === true) event.preventDefault();
          return prevented;
        }),
      );
      return once(unlisten);
    },
    close: () => asPromise(() => native.close()),
    show: () => asPromise(() => native.show()),
    withdrawClose: () => asPromise(() => native.withdrawClose()),
  };
}

/** The application version text. */
export function appVersion() {
  return asPromise(() => {
    const v = bridge().version;
    return typeof v === 'function' ? v.call(bridge()) : v;
  });
}

// The dialog options are frozen so that nothing changes them while the native dialog is open.
function dialogCall(kind, options) {
  const frozen = Object.freeze({ ...(options ?? {}) });
  return asPromise(() => bridge().dialog[kind]({ options: frozen })).then(
    (answer) => answer ?? null,
  );
}

/** The shell's open dialog: the chosen path (or paths), or null when the user cancels. */
export function openDialog(options) {
  return dialogCall('open', options);
}

/** The shell's save dialog: the chosen path, or null when the user cancels. */
export function saveDialog(options) {
  return dialogCall('save', options);
}

/** Opens an http(s) or mailto address in the system's default application. */
export function openUrl(url) {
  return asPromise(() => bridge().shell.open(String(url)));
}

/** The address under which the web view shows a local file. */
export function convertFileSrc(path) {
  const b = globalThis.__PEL__;
  return b?.convertFileSrc ? b.convertFileSrc(path) : path;
}
