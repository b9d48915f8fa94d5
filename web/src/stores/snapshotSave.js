// Sends a library save without holding the page's thread for the library's text.
//
// Where the bridge takes command bodies (page.js's beginBodyCall), the shell keeps the item texts
// of the page's last save, and a worker (snapshotBody.worker.js) sends each save's body in parts:
// for each save the page only checks every item against its kept text (wireText.js), and sends
// the worker the item order as tokens, the texts neither the shell nor the worker holds yet and
// the snapshot's other parts; the worker adds the texts it holds that the order names and posts
// the parts to the command, and the shell joins the snapshot's text from them and its own. The
// answer is the command's, as through invokeText, which stays the way where there is no such
// bridge or worker; a save whose body was refused (the command has not run) goes that way too, so
// nothing is lost.
//
// Which texts the shell and the worker hold: every message to the worker has a generation, and
// each item text marks in `sent` the last one that carried or named it. After a save the shell
// holds that save's texts and the worker those sent ahead since (prepareSave), less those a call
// handing texts ahead has taken (below), which the shell then holds instead of the save's; either
// way the two hold exactly the texts marked at or after `floor` (the save's generation, or the
// first mark of the list handed ahead). The shell keeps a save's texts
// once its body has come whatever the command answers (a save that fails to write still leaves
// them there); a body it refused leaves it holding nothing, and so does a new page: the next save
// then carries every text. Since a token names one text for the page's life, a text the shell
// holds is never a wrong one; at worst a save names one it does not hold, and is refused.
//
// The shell also keeps the order of the body it took last, named by that body's id. A save of a
// list as long as that order names only the places that changed and the order they change; the
// shell refuses it when it holds another order (a body between them was refused), and the save
// then goes through invokeText as above.
//
// Checking every item against its kept text is most of the page's share of a save (tens of ms at
// 100,000 items). A caller that knows no item, and not the list either, was changed in place
// since the last save says so (`unchangedInPlace`): an item that is the same object at the same
// place as in the last save handed to the worker then keeps that save's text without being looked
// at again; the others are checked as ever. Before the first save, the list whose texts were made
// ahead (prepareSave) serves as the last save's.
//
// After a load the shell holds none of the new items' texts, and the first save would carry them
// all (some 50 MB at 100,000 items; in WebKit a worker's body is handed over through the page's
// thread, which then holds the edit that saves up). So once a whole list's texts are made ahead
// and no save has come since, the worker hands them to the shell in calls that run no command
// (`hold`), a few thousand items each, one at a time with idle time between: each call's order
// names every text handed so far and carries only its own new ones, and the shell then holds
// exactly the texts of its order. The first of them lowers what the page counts the shell to hold
// to this list's texts (`floor` rises to their first mark), since the shell drops the others.
// They take their places among the window's commands as a save does, so a save that comes while
// one is under way finds the shell holding that call's texts; no call starts once a save is asked
// for. A call refused or failed leaves the shell holding nothing, and the page forgets, as after
// a refused save.

import {
  beginBodyCall,
  bodyCallsAvailable,
  cancelBodyCall,
  errorText,
  invokeText,
} from '../platform/page.js';
import { prepareItemTexts, snapshotArgsText, snapshotParts, textEntry } from './wireText.js';

const COMMAND = 'save_snapshot';
const HOLD_ITEMS = 5000; // items whose texts one call hands the shell ahead of the first save
const HOLD_GAP_MS = 30; // the page's idle time between two of those calls

let saveWorker = null; // null: not made yet; false: none (no workers here, or it failed)
let generation = 0;
let floor = 1;
let nextId = 0; // of the bodies the worker makes
let takes = 0; // saves handed to the worker
const answers = new Map(); // body id -> resolve(answer)
let last = null; // { worker, items, entries } of the last save handed to the worker
// The order the shell holds after the last parts body handed to the worker, if it takes that body:
// { name, tokens }, its name the body's id; null when none is known to be held.
let shellOrder = null;
let holding = null; // the run handing texts to the shell ahead of the first save, while one is

function settle(id, answer) {
  const resolve = answers.get(id);
  answers.delete(id);
  resolve?.(answer);
}

function turnOff(reason) {
  if (!saveWorker) return;
  console.warn('Library saves go through the page bridge from now on:', reason);
  saveWorker.terminate();
  saveWorker = false;
  for (const id of [...answers.keys()]) settle(id, { ran: false, error: reason });
}

function worker() {
  if (saveWorker !== null) return saveWorker || null;
  try {
    saveWorker =
      typeof Worker === 'function'
        ? new Worker(new URL('./snapshotBody.worker.js', import.meta.url), { type: 'module' })
        : false;
  } catch {
    saveWorker = false;
  }
  if (!saveWorker) return null;
  forget(); // a new worker holds nothing
  saveWorker.onmessage = ({ data }) => {
    settle(data?.id, data?.answer);
    if (data?.lost) turnOff(data.answer?.error); // what it holds is no longer what `sent` says
  };
  saveWorker.onerror = (event) => {
    event.preventDefault?.();
    turnOff(event.message || 'the save worker failed');
  };
  return saveWorker;
}

// From now on neither the shell nor the worker counts as holding any text: the next save carries
// every text.
function forget() {
  generation += 1;
  floor = generation;
  shellOrder = null;
}

// Marks the entry as carried or named by message `g`, and adds its text to the message's when the
// worker does not hold it (see above); answers whether it did.
function markSent(entry, g, tokens, texts) {
  const carried = entry.sent < floor;
  if (carried) {
    tokens.push(entry.token);
    texts.push(entry.text);
  }
  entry.sent = g;
  return carried;
}

// Hands the worker one save's parts; answers the save's id. With `unchangedInPlace`, the items
// of the last save at their places keep its texts (see above).
function postTake(w, snapshot, unchangedInPlace) {
  const { head, gifs, tail } = snapshotParts(snapshot);
  const list = gifs ?? [];
  const g = (generation += 1);
  // The last save's entries are written over where the list has their length: each place is read
  // before it is written, and nothing else reads them. At 100,000 items a new array for each save
  // would be garbage that the collector takes late (it lives until the next save).
  const entries = last?.entries.length === list.length ? last.entries : new Array(list.length);
  const before = unchangedInPlace && last?.worker === w ? last : null;
  // Every text first (making one may throw): the marks change only for a save that is sent.
  try {
    if (before) {
      const { items, entries: kept } = before;
      for (let i = 0; i < list.length; i += 1)
        entries[i] = items[i] === list[i] ? kept[i] : textEntry(list[i]);
    } else {
      for (let i = 0; i < list.length; i += 1) entries[i] = textEntry(list[i]);
    }
  } catch (error) {
    if (entries === last?.entries) last = null; // half written over
    throw error;
  }
  // Where the shell holds an order of this length, the body names the places that changed (an
  // edit: one or two) instead of every token; the page's copy of the shell's order is written over
  // at once, as the message goes now or nothing is counted held. The whole order where more than
  // half the places changed, which takes fewer bytes.
  const n = entries.length;
  const base = gifs !== null && shellOrder?.tokens.length === n ? shellOrder : null;
  const order = base ? base.tokens : new Uint32Array(n);
  let changed = base ? [] : null; // null: the whole order goes
  const newTokens = [];
  const texts = [];
  for (let i = 0; i < n; i += 1) {
    const entry = entries[i];
    if (changed && order[i] !== entry.token) {
      changed.push(i, entry.token);
      if (changed.length > n) changed = null;
    }
    order[i] = entry.token;
    markSent(entry, g, newTokens, texts);
  }
  const tokens = Uint32Array.from(newTokens);
  const changes = changed && Uint32Array.from(changed);
  const id = (nextId += 1);
  const message = { kind: 'take', id, name: id, head, tail, hasGifs: gifs !== null, tokens, texts };
  if (changes) Object.assign(message, { base: base.name, changes });
  else message.order = order; // a copy goes: the page keeps its own
  takes += 1;
  try {
    w.postMessage(message, changes ? [tokens.buffer, changes.buffer] : [tokens.buffer]);
  } catch (error) {
    turnOff(errorText(error)); // the marks no longer say what the worker holds
    last = null;
    shellOrder = null;
    throw error;
  }
  shellOrder = { name: id, tokens: order };
  floor = g;
  // The list itself, not a copy: the store puts a new list in place of one it changes, and a list
  // changed in place is saved without `unchangedInPlace`, which does not look at `items`.
  last = { worker: w, items: list, entries };
  return id;
}

/**
 * Makes the item texts of a large list ahead of its first save (wireText.js's prepareItemTexts)
 * and hands them to the worker as they are made, so that the first save sends no more texts than
 * the later ones. `items` answers the current list.
 */
export function prepareSave(items) {
  const w = bodyCallsAvailable() ? worker() : null;
  if (!w) {
    prepareItemTexts(items);
    return;
  }
  // A list prepared whole, with no save in between, serves the first save as the last save's
  // items would (see postTake), and its texts go to the shell ahead of it when the worker has
  // all of them (`ahead`: each one carried by this list's messages).
  let whole = null; // { list, items, entries, saves, first, ahead } while one list is prepared
  prepareItemTexts(items, {
    made(list, from, to) {
      if (saveWorker !== w) return;
      const g = (generation += 1);
      if (from === 0) {
        const size = list.length;
        whole = {
          list,
          items: new Array(size),
          entries: new Array(size),
          saves: takes,
          first: g,
          ahead: true,
        };
      } else if (whole?.list !== list) whole = null;
      const tokens = [];
      const texts = [];
      for (let i = from; i < to; i += 1) {
        const entry = textEntry(list[i]);
        const before = entry.sent;
        const carried = markSent(entry, g, tokens, texts);
        if (whole) {
          whole.items[i] = list[i];
          whole.entries[i] = entry;
          // Not carried now: carried already, as an earlier item of the list, or held elsewhere.
          if (!carried && before < whole.first) whole.ahead = false;
        }
      }
      const array = Uint32Array.from(tokens);
      try {
        w.postMessage({ kind: 'add', tokens: array, texts }, [array.buffer]);
      } catch (error) {
        turnOff(errorText(error));
        return;
      }
      if (whole && to === list.length && whole.saves === takes) {
        last = { worker: w, items: whole.items, entries: whole.entries };
        if (whole.ahead && list.length > HOLD_ITEMS) holdAhead(w, whole.entries, whole.first);
      }
    },
  });
}

// Gives up a reserved place whose body will not be made.
function giveUp(place) {
  place.then(
    ({ ticket }) => cancelBodyCall(ticket),
    () => {},
  );
}

// Has the worker post body `id` to the place reserved for it: answers the command's answer, as
// postBody does, or null when no place could be had. A body that was not sent or not taken (the
// command has not run) gives its place up, and the shell then holds no texts the next call can
// count on, nor the worker those that went with the body.
async function deliver(w, place, id) {
  let reserved;
  try {
    reserved = await place;
  } catch {
    w.postMessage({ kind: 'drop', id });
    forget();
    return null;
  }
  const answer = await new Promise((resolve) => {
    answers.set(id, resolve);
    w.postMessage({ kind: 'send', id, url: reserved.url });
  });
  if (!answer?.ran) {
    forget();
    cancelBodyCall(reserved.ticket);
  }
  return answer;
}

// Hands the shell the texts of `entries` (all held by the worker, first marked at `first`) in
// calls of HOLD_ITEMS items that run no command (see above), until a save is asked for.
function holdAhead(w, entries, first) {
  const run = {};
  holding = run;
  let done = 0;
  const step = async () => {
    if (holding !== run || saveWorker !== w) return;
    const to = Math.min(entries.length, done + HOLD_ITEMS);
    const order = new Uint32Array(to);
    for (let i = 0; i < to; i += 1) order[i] = entries[i].token;
    const place = beginBodyCall(COMMAND, { parts: true, hold: true });
    const id = (nextId += 1);
    try {
      w.postMessage({ kind: 'hold', id, name: id, order });
    } catch (error) {
      giveUp(place);
      turnOff(errorText(error)); // what the worker holds is no longer known
      return;
    }
    shellOrder = { name: id, tokens: order };
    // From now on the shell holds no texts but this list's.
    if (done === 0) floor = Math.max(floor, first);
    const answer = await deliver(w, place, id);
    if (!answer?.ran || !answer.ok) {
      // The page counts no texts held any more: handing more ahead is no use.
      holding = null;
      if (answer === null) return;
      if (answer?.ran) forget();
      console.warn('The library texts were not handed to the shell ahead:', answer?.error);
      return;
    }
    done = to;
    if (done < entries.length) setTimeout(step, HOLD_GAP_MS);
    else if (holding === run) holding = null;
  };
  setTimeout(step, HOLD_GAP_MS);
}

function sendByMessage(snapshot) {
  return invokeText(COMMAND, snapshotArgsText(snapshot));
}

async function sendByWorker(w, snapshot, unchangedInPlace) {
  // The save's place among the window's commands, taken now.
  const place = beginBodyCall(COMMAND, { parts: true });
  let id;
  try {
    id = postTake(w, snapshot, unchangedInPlace);
  } catch {
    giveUp(place);
    return sendByMessage(snapshot);
  }
  const answer = await deliver(w, place, id);
  if (answer?.ran) {
    if (answer.ok) return answer.value;
    throw answer.error;
  }
  // The command has not run: the save takes the other way.
  if (answer !== null)
    console.warn('Library save sent through the page bridge instead:', answer?.error);
  return sendByMessage(snapshot);
}

/**
 * Saves the snapshot (the object of save_snapshot's `snapshot` argument, see snapshotParts):
 * resolves with the command's result, rejects with its error text. `unchangedInPlace`: neither
 * an item nor the list the last save was given was changed in place since that save (a new list
 * with new or replaced items is fine).
 */
export function sendSnapshot(snapshot, { unchangedInPlace = false } = {}) {
  holding = null; // no texts are handed ahead once a save is asked for
  const w = bodyCallsAvailable() ? worker() : null;
  return w ? sendByWorker(w, snapshot, unchangedInPlace) : sendByMessage(snapshot);
}
