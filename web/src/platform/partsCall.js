// A command whose arguments are a long list of item texts with a little text around it (the
// library save: save_snapshot with some 50 MB at 100,000 items), sent without holding the page's
// thread for the whole text. The caller hands the parts, `head`, the list and `tail`, and a way to
// make each element's text; the text sent is `head` + "[" + the texts joined by "," + "]" + `tail`.
//
// Where the bridge takes command bodies (page.js's beginBodyCall), the shell keeps the item texts
// of the page's last call, and a worker (partsCall.worker.js) sends each call's body in parts
// (partsBody.js): for each call the page sends the worker the item order as tokens, the texts
// neither the shell nor the worker holds yet and the text around the list; the worker adds the
// texts it holds that the order names and posts the parts to the command, and the shell joins the
// whole text from them and its own. The answer is the command's, as through invokeText, which stays
// the way where there is no such bridge or worker; a call whose body was refused (the command has
// not run) goes that way too, so nothing is lost.
//
// The state here mirrors what the shell holds for the page's window, so one page makes one of
// these per command. It is:
//   records     per list element, on the element under this call's own key: its text, the token
//               naming that text for the page's life, and `sent`, the generation of the last
//               message that carried or named it. An element never changes (the library's rule),
//               so its record stays true for the element's life. The text is let go once a call or
//               hold that named it has been taken (the shell holds it then), and made again from
//               the element when a call must carry it.
//   generation  every message to the worker has one; `floor`: after a call the shell holds that
//               call's texts and the worker those sent ahead since (offer), less those a hold call
//               has taken, which the shell then holds instead; either way the two hold exactly the
//               texts marked at or after `floor` (the call's generation, or the first mark of the
//               list handed ahead). The shell keeps a call's texts once its body has come whatever
//               the command answers; a body it refused leaves it holding nothing, and so does a new
//               page: the next call then carries every text. Since a token names one text, a text
//               the shell holds is never a wrong one; at worst a call names one it does not hold,
//               and is refused.
//   shellOrder  the order of the body the shell took last, named by that body's id. A call with a
//               list as long as that order names only the places that changed; the shell refuses
//               it when it holds another order, and the call then goes through invokeText. Where
//               the caller's `replaced(before, after)` knows those places without a pass (the
//               edits that made one list from the other say), and nothing went to the worker
//               since the last call, only those places are looked at (postChanges).
//   holding     the run handing texts to the shell ahead of the first call, while one is: after a
//               load the shell holds none of the new list's texts, and the first call would carry
//               them all (in WebKit a worker's body is handed over through the page's thread,
//               which then holds the edit that saves up). So once a whole list's texts are made
//               ahead and no call has come since, the worker hands them to the shell in calls
//               that run no command (`hold`), a few thousand items each, one at a time with idle
//               time between: each one's order names every text handed so far and carries only its
//               own new ones; the worker is handed each hold's texts just before it, so it never
//               holds more than one hold's. The first lowers `floor` to this list's first mark,
//               since the shell drops the others. They take their places among the window's
//               commands as a call does; none starts once a call is asked for. A hold refused or
//               failed leaves the shell holding nothing, and the page forgets, as after a refused
//               call.
//   worker      made on first use; `answers`, the bodies posted and not yet answered.

import {
  beginBodyCall,
  bodyCallsAvailable,
  cancelBodyCall,
  errorText,
  invokeText,
} from './page.js';

const HOLD_ITEMS = 5000; // items whose texts one hold call hands the shell
const HOLD_GAP_MS = 30; // the page's idle time between two hold calls
const AHEAD_SLICE = 2000; // items whose texts are made ahead in one task
const AHEAD_MINIMUM = 2000; // items; a shorter list's texts are made by its first call
const FEW_AHEAD = 256; // texts of a held list few enough to go with its next call

function newWorker() {
  return typeof Worker === 'function'
    ? new Worker(new URL('./partsCall.worker.js', import.meta.url), { type: 'module' })
    : null;
}

/**
 * The call of `command` in parts (see above): { send(parts), offer(list), inParts() }. `textOf(element)`
 * makes an element's text (JSON text, which the shell joins as it stands); `replaced(before,
 * after)` answers the places at which list `after` holds other elements than `before` where that
 * is known without a pass, null otherwise.
 */
export function createPartsCall(command, { textOf, makeWorker = newWorker, replaced = null }) {
  // ---- records ----
  const RECORD = Symbol('parts call');
  const aside = new WeakMap(); // for elements that take no new property (frozen ones)
  let lastToken = 0;

  // The element's record; making it makes its text, which may throw.
  function recordOf(element) {
    const own = element[RECORD] ?? aside.get(element);
    if (own !== undefined) return own;
    const record = { text: textOf(element), token: (lastToken += 1), sent: 0, element };
    if (Object.isExtensible(element)) Object.defineProperty(element, RECORD, { value: record });
    else aside.set(element, record);
    return record;
  }

  // The record's text, made again where the shell held it: the element has not changed, so
  // neither has its text, and making it again cannot throw where it did not the first time.
  const textOfRecord = (record) => (record.text ??= textOf(record.element));

  // The shell holds the texts of these records: the page need not (at 100,000 items some 50 MB).
  function held(records, from = 0, to = records.length) {
    for (let i = from; i < to; i += 1) records[i].text = null;
  }

  // ---- what the shell and the worker hold ----
  let saveWorker = null; // null: not made yet; false: none (no workers here, or it failed)
  let generation = 0;
  let floor = 1;
  let nextId = 0; // of the bodies the worker makes
  let calls = 0; // calls handed to the worker
  const answers = new Map(); // body id -> resolve(answer)
  let shellOrder = null; // { name, tokens }: null when none is known to be held
  let holding = null;
  let scratch = []; // the records of the last call, written over by the next one of its length
  let lastTake = null; // { list, name, g }: the last call's list, its order's name, its generation

  function settle(id, answer) {
    const resolve = answers.get(id);
    answers.delete(id);
    resolve?.(answer);
  }

  function turnOff(reason) {
    if (!saveWorker) return;
    console.warn(`${command} goes through the page bridge from now on:`, reason);
    saveWorker.terminate();
    saveWorker = false;
    for (const id of [...answers.keys()]) settle(id, { ran: false, error: reason });
  }

  function worker() {
    if (saveWorker !== null) return saveWorker || null;
    try {
      saveWorker = makeWorker() ?? false;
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
      turnOff(event.message || 'the worker failed');
    };
    return saveWorker;
  }

  // From now on neither the shell nor the worker counts as holding any text: the next call
  // carries every text.
  function forget() {
    generation += 1;
    floor = generation;
    shellOrder = null;
  }

  // Marks the record as carried or named by message `g`, and adds its text to the message's when
  // the worker does not hold it; answers whether it did.
  function markSent(record, g, tokens, texts) {
    const carried = record.sent < floor;
    if (carried) {
      tokens.push(record.token);
      texts.push(textOfRecord(record));
    }
    record.sent = g;
    return carried;
  }

  // Hands the worker one call's parts; answers the body's id and the records it carried or named.
  function postTake(w, parts) {
    return postChanges(w, parts) ?? postWhole(w, parts);
  }

  function postWhole(w, { head, list, tail }) {
    const items = list ?? [];
    const n = items.length;
    // Every text first (making one may throw): the marks change only for a call that is sent.
    // The last call's array is written over where the list has its length: at 100,000 items a new
    // one for each call would be garbage that the collector takes late.
    const records = scratch.length === n ? scratch : new Array(n);
    try {
      for (let i = 0; i < n; i += 1) {
        const record = recordOf(items[i]);
        if (record.sent < floor) textOfRecord(record);
        records[i] = record;
      }
    } catch (error) {
      scratch = [];
      throw error;
    }
    scratch = records;
    const g = (generation += 1);
    // Where the shell holds an order of this length, the body names the places that changed (an
    // edit: one or two) instead of every token; the page's copy of the shell's order is written
    // over at once, as the message goes now or nothing is counted held. The whole order where more
    // than half the places changed, which takes fewer bytes.
    const base = list !== null && shellOrder?.tokens.length === n ? shellOrder : null;
    const order = base ? base.tokens : new Uint32Array(n);
    let changed = base ? [] : null; // null: the whole order goes
    const newTokens = [];
    const texts = [];
    for (let i = 0; i < n; i += 1) {
      const record = records[i];
      if (changed && order[i] !== record.token) {
        changed.push(i, record.token);
        if (changed.length > n) changed = null;
      }
      order[i] = record.token;
      markSent(record, g, newTokens, texts);
    }
    const id = postCall(w, {
      head,
      tail,
      hasList: list !== null,
      base,
      order,
      changed,
      newTokens,
      texts,
    });
    floor = g;
    lastTake = list === null ? null : { list, name: id, g };
    return { id, records };
  }

  // A call whose list edits made from the last call's, with nothing sent to the worker since,
  // where `replaced` knows the places they changed without a pass: only those places are looked
  // at, not every element twice (3 to 16 ms at 100,000 items). The shell and the worker then
  // hold what they held less the elements that left the list, whose records are marked not held,
  // so `floor` stays, and with it the marks of the elements that stayed. Answers null for any
  // other call.
  function postChanges(w, { head, list, tail }) {
    const last = lastTake;
    if (!replaced || !last || list === null || list.length !== last.list.length) return null;
    if (generation !== last.g || shellOrder?.name !== last.name) return null;
    if (scratch.length !== list.length) return null;
    const places = replaced(last.list, list);
    if (!places) return null;
    // Every text first (making one may throw), as for a whole call.
    const records = places.map((p) => {
      const record = recordOf(list[p]);
      if (record.sent < floor) textOfRecord(record);
      return record;
    });
    const g = (generation += 1);
    const order = shellOrder.tokens;
    for (const p of places) scratch[p].sent = 0; // the shell lets go of the texts of those left
    const changed = [];
    const newTokens = [];
    const texts = [];
    places.forEach((p, i) => {
      const record = records[i];
      scratch[p] = record;
      order[p] = record.token;
      changed.push(p, record.token);
      markSent(record, g, newTokens, texts);
    });
    const id = postCall(w, {
      head,
      tail,
      hasList: true,
      base: shellOrder,
      order,
      changed,
      newTokens,
      texts,
    });
    lastTake = { list, name: id, g };
    return { id, records };
  }

  // Posts a call's message: the order as the places `changed` in `base`'s (null: `order` whole),
  // and the texts neither the shell nor the worker holds; answers its id. The page's copy of the
  // shell's order is this call's from now on.
  function postCall(w, { head, tail, hasList, base, order, changed, newTokens, texts }) {
    const tokens = Uint32Array.from(newTokens);
    const changes = changed && Uint32Array.from(changed);
    const id = (nextId += 1);
    const message = { kind: 'take', id, name: id, head, tail, hasList, tokens, texts };
    if (changes) Object.assign(message, { base: base.name, changes });
    else message.order = order; // a copy goes: the page keeps its own
    calls += 1;
    try {
      w.postMessage(message, changes ? [tokens.buffer, changes.buffer] : [tokens.buffer]);
    } catch (error) {
      turnOff(errorText(error)); // the marks no longer say what the worker holds
      shellOrder = null;
      throw error;
    }
    shellOrder = { name: id, tokens: order };
    return id;
  }

  // The whole text, for the way through invokeText.
  function wholeText({ head, list, tail }) {
    const pieces = [head];
    if (list !== null) {
      pieces.push('[');
      for (let i = 0; i < list.length; i += 1) {
        if (i > 0) pieces.push(',');
        pieces.push(textOfRecord(recordOf(list[i])));
      }
      pieces.push(']');
    }
    pieces.push(tail);
    // One join: a text built by concatenation is copied once more when it is sent (in WebKit, a
    // 50 MB text takes 0.3 s).
    return pieces.join('');
  }

  // Makes the texts of a large list ahead of its first call, a slice at a time between other
  // work; `made(list, from, to)` is told of each slice done. `items` answers the current list (it
  // may be replaced meanwhile; the work is the same).
  function makeAhead(items, made) {
    if (items().length < AHEAD_MINIMUM) return;
    let next = 0;
    const step = () => {
      const list = items();
      const from = next;
      const end = Math.min(list.length, next + AHEAD_SLICE);
      for (; next < end; next += 1) recordOf(list[next]);
      made?.(list, from, end);
      if (next < list.length) setTimeout(step, 0);
    };
    setTimeout(step, 0);
  }

  // Whether any of records[from, to) has a text that neither the worker nor the shell holds.
  function anyUnheld(records, from, to) {
    for (let i = from; i < to; i += 1) if (records[i].sent < floor) return true;
    return false;
  }

  // Hands the worker the texts of records[from, to) that neither it nor the shell holds; answers
  // the generation of the message, or 0 when it could not go.
  function addAhead(w, records, from, to) {
    const g = (generation += 1);
    const tokens = [];
    const texts = [];
    for (let i = from; i < to; i += 1) markSent(records[i], g, tokens, texts);
    const array = Uint32Array.from(tokens);
    try {
      w.postMessage({ kind: 'add', tokens: array, texts }, [array.buffer]);
    } catch (error) {
      turnOff(errorText(error));
      return 0;
    }
    return g;
  }

  /**
   * Makes the texts of a large list ahead of its first call and then, when nothing came between,
   * hands them to the shell (see `holding` above), so that the first call sends no more texts than
   * the later ones; otherwise to the worker, as they are made, those that neither holds yet (a
   * large list's only where they are more than a few). `items` answers the current list.
   */
  function offer(items) {
    const w = bodyCallsAvailable() ? worker() : null;
    if (!w) {
      makeAhead(items);
      return;
    }
    // A list longer than one hold, made whole with no call in between and none of its texts
    // counted held before (a reload that brought back the page's items: the shell holds them),
    // goes to the shell ahead; the worker is handed its texts a hold at a time, so that it holds
    // no more than one hold's.
    let whole = null; // { list, records, calls, unheld } while one such list is made
    const sliceRecords = (list, from, to) => {
      const records = new Array(to - from);
      for (let i = from; i < to; i += 1) records[i - from] = recordOf(list[i]);
      return records;
    };
    makeAhead(items, (list, from, to) => {
      if (saveWorker !== w) return;
      if (from === 0 && list.length > HOLD_ITEMS) {
        whole = { list, records: new Array(list.length), calls, unheld: 0 };
      } else if (whole?.list !== list) whole = null;
      if (!whole) {
        const records = sliceRecords(list, from, to);
        if (anyUnheld(records, 0, records.length)) addAhead(w, records, 0, records.length);
        return;
      }
      for (let i = from; i < to; i += 1) {
        const record = recordOf(list[i]);
        whole.records[i] = record;
        if (record.sent < floor) whole.unheld += 1;
      }
      if (to < list.length) return;
      const { records, unheld } = whole;
      const quiet = whole.calls === calls;
      whole = null;
      if (quiet && unheld === records.length) holdAhead(w, list, records);
      // A reload that brought the page's items back with a few changed: their texts go with the
      // next call, which then, with nothing sent to the worker since, may look only at its places.
      else if (unheld > FEW_AHEAD) addInSlices(w, records);
    });
  }

  // The texts of the records that neither the worker nor the shell holds, to the worker a slice a
  // task. A slice they hold whole sends nothing, so `generation` stays: after a reload that brought
  // the page's items back, the next save may still look only at the places edits changed.
  function addInSlices(w, records, from = 0) {
    if (saveWorker !== w) return;
    const to = Math.min(records.length, from + AHEAD_SLICE);
    if (anyUnheld(records, from, to) && !addAhead(w, records, from, to)) return;
    if (to < records.length) setTimeout(() => addInSlices(w, records, to), 0);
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

  // Hands the shell the texts of `records`, those of `list` (none held by the worker or the shell),
  // in hold calls of HOLD_ITEMS items, until a call is asked for; each hold's texts go to the
  // worker just before it. Where no other message went between them, the last hold counts as the
  // last call of `list` (postChanges), as its order names the whole list.
  function holdAhead(w, list, records) {
    const run = {};
    holding = run;
    let done = 0;
    let mark = 0; // the generation of this run's last hold
    let alone = true;
    const step = async () => {
      if (holding !== run || saveWorker !== w) return;
      if (done > 0 && generation !== mark) alone = false;
      const to = Math.min(records.length, done + HOLD_ITEMS);
      const first = addAhead(w, records, done, to);
      if (!first) return;
      mark = first;
      const order = new Uint32Array(to);
      for (let i = 0; i < to; i += 1) order[i] = records[i].token;
      const place = beginBodyCall(command, { parts: true, hold: true });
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
        console.warn(`The texts of ${command} were not handed to the shell ahead:`, answer?.error);
        return;
      }
      held(records, done, to);
      done = to;
      if (done < records.length) {
        setTimeout(step, HOLD_GAP_MS);
      } else if (holding === run) {
        holding = null;
        if (alone && generation === mark) {
          lastTake = { list, name: id, g: mark };
          scratch = records;
        }
      }
    };
    setTimeout(step, HOLD_GAP_MS);
  }

  const sendByMessage = async (parts) => invokeText(command, wholeText(parts));

  async function sendByWorker(w, parts) {
    // The call's place among the window's commands, taken now.
    const place = beginBodyCall(command, { parts: true });
    let taken;
    try {
      taken = postTake(w, parts);
    } catch {
      giveUp(place);
      return sendByMessage(parts);
    }
    const answer = await deliver(w, place, taken.id);
    if (answer?.ran) {
      if (!answer.ok) throw answer.error;
      held(taken.records);
      return answer.value;
    }
    // The command has not run: the call takes the other way.
    if (answer !== null)
      console.warn(`${command} sent through the page bridge instead:`, answer?.error);
    return sendByMessage(parts);
  }

  /**
   * Calls the command with the parts { head, list, tail } (`list` null: the text is head + tail):
   * resolves with its result, rejects with its error text.
   */
  function send(parts) {
    holding = null; // no texts are handed ahead once a call is asked for
    const w = bodyCallsAvailable() ? worker() : null;
    return w ? sendByWorker(w, parts) : sendByMessage(parts);
  }

  /** Whether a call now goes in parts through the worker (not as one text the page builds). */
  const inParts = () => Boolean(bodyCallsAvailable() && worker());

  return { send, offer, inParts };
}
