import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { postBody } from './page.js';
import { BodySender } from './partsBody.js';
import { createPartsCall } from './partsCall.js';
import {
  recordReplaced,
  recordedPositions,
  withChanges,
  withReplaced,
} from '../stores/itemLists.js';
import { itemText, snapshotParts, toWireItem } from '../stores/wire.js';
import { libraryItem } from '../test/libraryItems.js';

// The worker, run in this thread: the page's messages reach the real worker side in order. Its
// bodies go out as their parts (the form itself is checked against the fixture in
// partsBody.test.js), so that the shell below can take them as the shell does.
const workers = [];
class InThreadWorker {
  constructor() {
    this.sender = new BodySender(
      (url, parts) => postBody(url, parts, { parts: true }),
      (parts) => parts,
    );
    this.takes = [];
    this.kinds = []; // of every message
    this.mostHeld = 0; // the most texts it held at once
    workers.push(this);
  }

  postMessage(data) {
    this.kinds.push(data.kind);
    if (data.kind === 'take') this.takes.push(data);
    Promise.resolve()
      .then(() => this.sender.receive(data))
      .then((reply) => {
        this.mostHeld = Math.max(this.mostHeld, this.sender.held.size);
        if (reply) this.onmessage?.({ data: reply });
      });
  }

  terminate() {}
}

// What the shell keeps of a page's calls in parts, as the page counts on it: it joins the text
// from the body's new texts and those it holds, then holds the order's texts; a token it holds no
// text for refuses the body and leaves it holding nothing.
const decoder = new TextDecoder();
const textOf = (t) => (typeof t === 'string' ? t : decoder.decode(t));
class PartsShell {
  constructor() {
    this.held = new Map(); // token -> text
    this.order = []; // the last body's order
    this.name = 0; // and its name
    this.carried = []; // the new texts of each body taken, by item id
    this.handed = []; // the same of each body that only handed texts ahead
    this.orders = []; // the order of each of those
    this.changed = []; // of each body taken: the changes it gave its order as, or null
  }

  refuse() {
    this.held = new Map();
    this.order = [];
    this.name = 0;
    return null;
  }

  join(
    { head, tail, hasList, name, base, tokens, texts, order: given, changes },
    { hold = false } = {},
  ) {
    expect(name).toBeGreaterThan(0);
    const fresh = new Map(tokens.map((token, i) => [token, textOf(texts[i])]));
    let order;
    if (changes) {
      if (base !== this.name) return this.refuse();
      order = this.order.slice();
      for (let i = 0; i < changes.length; i += 2) order[changes[i]] = changes[i + 1];
    } else {
      order = [...given];
    }
    (hold ? this.handed : this.carried).push([...fresh.values()].map((t) => JSON.parse(t).id));
    if (hold) this.orders.push(order);
    else this.changed.push(changes ? [...changes] : null);
    const kept = new Map();
    for (const token of order) {
      const t = fresh.get(token) ?? this.held.get(token);
      if (t === undefined) return this.refuse();
      kept.set(token, t);
    }
    this.held = kept;
    this.order = order;
    this.name = name;
    const list = hasList ? `[${order.map((token) => kept.get(token)).join(',')}]` : '';
    return head + list + tail;
  }
}

const snapshot = (gifs) => ({
  version: 'V2',
  gifs,
  indexed_folders: [{ id: 'f', path: '/lib', date_added: 'x', last_scan: null, error: null }],
  sort_preference: 'NameAscending',
  query: 'q\n"',
  tag_colors: { '🙂': 'emoji:🙂' },
  settings: { language: null },
  tag_sort_preference: 'name',
});

let posted; // the argument texts the shell joined from the bodies the page's worker posted
let byMessage; // argument texts sent through invokeText
let answer; // what the next request is answered
let shell;
let onHold; // called with the number of each body handing texts ahead as it comes
let call; // the save call under test: a new page's for every test

// The library save as the store makes it.
const sendSnapshot = (snap) => call.send(snapshotParts(snap));
const prepareSave = (items) => call.offer(items);
// The text the page would send at once.
function snapshotArgsText(snap) {
  const { head, list, tail } = snapshotParts(snap);
  return list === null ? head + tail : `${head}[${list.map(itemText).join(',')}]${tail}`;
}

beforeEach(() => {
  call = createPartsCall('save_snapshot', { textOf: itemText });
  posted = [];
  byMessage = [];
  answer = { status: 200, text: 'null' };
  shell = new PartsShell();
  onHold = () => {};
  let ticket = 0;
  // As in the shell, a reservation waits for the one before it to be sent or given up.
  let previous = Promise.resolve();
  const ends = new Map(); // ticket -> ends its reservation
  const holding = new Set(); // tickets of calls that hand texts ahead
  const end = (t) => {
    ends.get(t)?.();
    ends.delete(t);
  };
  vi.stubGlobal('Worker', InThreadWorker);
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url, init) => {
      expect(url).toBe(`pel://localhost/.pel/call/${ticket}`);
      expect(init.method).toBe('POST');
      const hold = holding.has(ticket);
      if (hold) onHold(shell.handed.length + 1);
      const joined = shell.join(init.body, { hold });
      end(ticket);
      if (joined === null) return { status: 400, text: async () => 'no text for an item' };
      if (hold) return { status: 200, text: async () => 'null' };
      posted.push(joined);
      const { status, text } = answer;
      return { status, text: async () => text };
    }),
  );
  globalThis.__PEL__ = {
    invoke: vi.fn(),
    invokeText: vi.fn(async (cmd, text) => {
      expect(cmd).toBe('save_snapshot');
      byMessage.push(text);
      return null;
    }),
    bodyCall: vi.fn((cmd, options) => {
      expect(cmd).toBe('save_snapshot');
      expect(options).toEqual(options.hold ? { parts: true, hold: true } : { parts: true });
      const before = previous;
      let done;
      previous = new Promise((resolve) => (done = resolve));
      return before.then(() => {
        ticket += 1;
        ends.set(ticket, done);
        if (options.hold) holding.add(ticket);
        return { url: `pel://localhost/.pel/call/${ticket}`, ticket };
      });
    }),
    cancelBodyCall: vi.fn(async (t) => end(Number(t))),
  };
});

afterEach(() => {
  delete globalThis.__PEL__;
});

describe('library saves through the save worker', () => {
  it('post the text the page would send, each item text sent once and kept while in use', async () => {
    const [a, b, c] = [
      libraryItem('a'),
      libraryItem('b', { width: 3, height: null }),
      libraryItem('c'),
    ];
    const first = snapshot([a, b, c]);
    await sendSnapshot(first);
    const worker = workers.at(-1);
    expect(posted).toEqual([snapshotArgsText(first)]);
    expect(shell.carried.at(-1)).toEqual(['a', 'b', 'c']);

    // Two items replaced, one gone, one new; one listed twice.
    const b2 = { ...b, tags: ['z'] };
    const a2 = { ...a, tags: [...a.tags, 'x'] };
    const d = libraryItem('d', { isSticker: true });
    const second = snapshot([d, a2, b2, d]);
    await sendSnapshot(second);
    expect(posted[1]).toBe(snapshotArgsText(second));
    expect(shell.carried.at(-1)).toEqual(['d', 'a', 'b']);
    expect(shell.held.size).toBe(3); // c's text and the old ones of a and b are gone
    expect(worker.sender.held.size).toBe(0);

    // Nothing changed: nothing sent again.
    await sendSnapshot(snapshot([d, a2, b2, d]));
    expect(posted[2]).toBe(posted[1]);
    expect(shell.carried.at(-1)).toEqual([]);

    const empty = snapshot([]);
    await sendSnapshot(empty);
    expect(posted[3]).toBe(snapshotArgsText(empty));
    expect(shell.held.size).toBe(0);
    expect(byMessage).toEqual([]);
  });

  it('look at no item a second time, and send only the texts and places that changed', async () => {
    // Reads of the item's fields (not of what the save keeps on it).
    let reads = 0;
    const counted = (target) =>
      new Proxy(target, {
        get: (t, key) => (typeof key === 'string' && (reads += 1), t[key]),
      });
    const items = Array.from({ length: 6 }, (_, i) =>
      (i === 1 ? counted : (x) => x)(libraryItem(`u${i}`)),
    );
    await sendSnapshot(snapshot(items));
    expect(reads).toBeGreaterThan(0);
    reads = 0;

    // The store's own edits: one item replaced, one added in front (every place moves), one
    // removed, the order turned round (the removed one back); each save's text is the one the page
    // would send, and only the texts the worker does not hold go to it.
    const replaced = items.with(2, { ...items[2], tags: ['b'] });
    const added = [libraryItem('u9'), ...replaced];
    const steps = [replaced, added, added.slice(0, 4).concat(added.slice(5)), added.toReversed()];
    const newTexts = [['u2'], ['u9'], [], ['u3']];
    // The places whose tokens changed, where the shell holds an order of the same length.
    const changedPlaces = [[2], null, null, null];
    for (const [i, list] of steps.entries()) {
      await sendSnapshot(snapshot(list));
      const looked = reads;
      expect(posted.at(-1)).toBe(snapshotArgsText(snapshot(list)));
      expect(shell.carried.at(-1)).toEqual(newTexts[i]);
      const changes = shell.changed.at(-1);
      expect(changes && changes.filter((_, k) => k % 2 === 0)).toEqual(changedPlaces[i]);
      expect(shell.held.size).toBe(new Set(list).size);
      expect(looked, 'an item already sent is not looked at').toBe(0);
      reads = 0;
    }

    // The same list again: no text, no place.
    const list = steps.at(-1);
    await sendSnapshot(snapshot(list));
    expect(posted.at(-1)).toBe(snapshotArgsText(snapshot(list)));
    expect(shell.carried.at(-1)).toEqual([]);
    expect(shell.changed.at(-1)).toEqual([]);

    // The shell holds another order than the page counts on: the save goes by message, and the
    // next one carries every text and the whole order.
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    shell.name += 1;
    const moved = list.with(1, { ...list[1], title: 'moved' });
    await sendSnapshot(snapshot(moved));
    expect(byMessage).toEqual([snapshotArgsText(snapshot(moved))]);
    await sendSnapshot(snapshot(moved));
    expect(posted.at(-1)).toBe(snapshotArgsText(snapshot(moved)));
    expect(shell.carried.at(-1)).toHaveLength(moved.length);
    expect(shell.changed.at(-1)).toBeNull();
  });

  it('keep nothing of a save whose text could not be made', async () => {
    const items = [libraryItem('k0'), libraryItem('k1'), libraryItem('k2')];
    await sendSnapshot(snapshot(items));
    // The first item's new text is made, the second's cannot be: the save fails as a whole.
    const cyclic = { ...items[1] };
    cyclic.title = cyclic;
    const broken = [{ ...items[0], tags: ['new'] }, cyclic, items[2]];
    await expect(sendSnapshot(snapshot(broken))).rejects.toThrow();
    // The list before it, saved again, is written as it stands.
    await sendSnapshot(snapshot(items));
    expect(posted.at(-1)).toBe(snapshotArgsText(snapshot(items)));
  });

  it('answer the command’s error, and go through the page bridge when the body is refused', async () => {
    const items = [libraryItem('e'), libraryItem('f'), libraryItem('g')];
    const edited = items.with(1, { ...items[1], tags: ['x'] });
    const later = edited.with(2, { ...items[2], title: 'y' });
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    // Each step: what the shell does, the list saved, what it answers, the new texts the body
    // carries, and whether the save then goes through invokeText.
    const steps = [
      // The command fails after the shell has taken the body: the shell keeps its texts, and
      // the next save carries only the edited one and writes the whole library.
      { list: items, answer: 422, carried: ['e', 'f', 'g'] },
      { list: edited, answer: 200, carried: ['f'] },
      // The shell holds no text for an item (it refuses the body): the save goes by message,
      // and the next one carries every text.
      { lose: true, list: later, carried: ['g'], byMessage: true },
      { list: later, answer: 200, carried: ['e', 'f', 'g'] },
      // Any other refusal of the request: the same.
      { list: later, answer: 409, carried: [], byMessage: true },
      { list: later, answer: 200, carried: ['e', 'f', 'g'] },
    ];
    for (const [i, step] of steps.entries()) {
      if (step.lose) shell.held = new Map();
      answer = { status: step.answer ?? 200, text: step.answer === 422 ? 'disk full' : 'null' };
      const sent = snapshot(step.list);
      const saved = sendSnapshot(sent);
      if (step.answer === 422) await expect(saved, `step ${i}`).rejects.toBe('disk full');
      else await expect(saved, `step ${i}`).resolves.toBeNull();
      expect(shell.carried.at(-1), `step ${i}`).toEqual(step.carried);
      if (step.byMessage) expect(byMessage.at(-1), `step ${i}`).toBe(snapshotArgsText(sent));
      else expect(posted.at(-1), `step ${i}`).toBe(snapshotArgsText(sent));
    }
    expect(byMessage).toHaveLength(2);
    expect(globalThis.__PEL__.cancelBodyCall).toHaveBeenCalledTimes(2);
  });

  it('send no texts made ahead of the first save again', async () => {
    const list = Array.from({ length: 2500 }, (_, i) => libraryItem(`p${i}`));
    vi.useFakeTimers();
    prepareSave(() => list);
    await vi.runAllTimersAsync();
    vi.useRealTimers();
    const worker = workers.at(-1);
    expect(worker.sender.held.size).toBeGreaterThanOrEqual(2500);
    const full = snapshot(list);
    await sendSnapshot(full);
    expect(worker.takes.at(-1).texts).toEqual([]);
    expect(shell.carried.at(-1)).toHaveLength(2500); // from the worker, once
    expect(posted).toEqual([snapshotArgsText(full)]);
    expect([worker.sender.held.size, shell.held.size]).toEqual([0, 2500]);

    const edited = list.with(5, { ...list[5], tags: ['new'] });
    await sendSnapshot(snapshot(edited));
    expect(shell.carried.at(-1)).toEqual(['p5']);
    expect(posted.at(-1)).toBe(snapshotArgsText(snapshot(edited)));
  });

  it('take the texts made ahead of the first save without looking at the items again', async () => {
    let reads = 0;
    const list = Array.from({ length: 2500 }, (_, i) => libraryItem(`r${i}`));
    list[7] = new Proxy(list[7], {
      get: (t, key) => (typeof key === 'string' && (reads += 1), t[key]),
    });
    vi.useFakeTimers();
    prepareSave(() => list);
    await vi.runAllTimersAsync();
    vi.useRealTimers();
    reads = 0;
    const next = list.with(0, { ...list[0], title: 'new' });
    await sendSnapshot(snapshot(next));
    expect(reads).toBe(0);
    expect(workers.at(-1).takes.at(-1).texts).toEqual([JSON.stringify(toWireItem(next[0]))]);
    expect(shell.carried.at(-1)).toHaveLength(2500);
    expect(posted).toEqual([snapshotArgsText(snapshot(next))]);
  });

  it('go through invokeText where the bridge takes no bodies', async () => {
    delete globalThis.__PEL__.bodyCall;
    const list = snapshot([libraryItem('g')]);
    await sendSnapshot(list);
    expect(byMessage).toEqual([snapshotArgsText(list)]);
    expect(posted).toEqual([]);
  });
});

describe('library saves of lists that edits made', () => {
  beforeEach(() => {
    call = createPartsCall('save_snapshot', { textOf: itemText, replaced: recordedPositions });
    vi.spyOn(console, 'warn').mockImplementation(() => {});
  });

  it('look only at the places the edits changed', async () => {
    // Every read of the item, its record's included.
    let reads = 0;
    const watched = new Proxy(libraryItem('w'), {
      get: (t, key) => ((reads += 1), t[key]),
    });
    const items = [libraryItem('u0'), watched, ...['u2', 'u3', 'u4'].map((id) => libraryItem(id))];
    await sendSnapshot(snapshot(items));
    reads = 0;

    const one = withChanges(items, [[items[3], { tags: ['x'] }]]);
    await sendSnapshot(snapshot(one));
    // Two edits before the next save: both of their places.
    const two = withChanges(withChanges(one, [[one[0], { title: 't' }]]), [[one[4], { tags: [] }]]);
    await sendSnapshot(snapshot(two));
    expect(reads, 'an item no edit touched is not looked at').toBe(0);
    expect(posted).toEqual([items, one, two].map((list) => snapshotArgsText(snapshot(list))));
    expect(shell.carried.slice(1)).toEqual([['u3'], ['u0', 'u4']]);
    expect(shell.changed.slice(1).map((c) => c.filter((_, k) => k % 2 === 0))).toEqual([
      [3],
      [0, 4],
    ]);
    expect(shell.held.size).toBe(5);
  });

  it('write what the page holds through edits, other changes, refusals and failures', async () => {
    let seed = 11;
    const random = (n) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed % n;
    };
    let made = 0;
    const fresh = () => libraryItem(`n${(made += 1)}`);
    let list = Array.from({ length: 40 }, fresh);
    let before = list; // the list saved before the last one
    const steps = [
      // an edit of a few items, as the store makes it
      () =>
        withChanges(
          list,
          [list[random(40)], list[random(40)]].map((i) => [i, { title: `${made++}` }]),
        ),
      // one item replaced outside the edits' records
      () => list.with(random(40), fresh()),
      // two edits before one save
      () =>
        withChanges(withChanges(list, [[list[random(40)], { tags: ['p'] }]]), [
          [list[random(40)], { tags: [] }],
        ]),
      // the shell forgets what it holds: the save goes by message, the next carries everything
      () => ((shell.held = new Map()), withChanges(list, [[list[random(40)], { tags: ['q'] }]])),
      // the command fails after the shell took the body
      () => (
        (answer = { status: 422, text: 'disk full' }),
        withChanges(list, [[list[0], { tags: ['r'] }]])
      ),
      // an item put back as it was in the save before the last (its text left the shell then)
      () => {
        const p = random(40);
        return withReplaced(list, [p], [before[p]]);
      },
      // a list saved before, back as it was (not made by an edit of this one)
      () => before,
    ];
    for (let round = 0; round < 200; round += 1) {
      const kind = random(steps.length);
      [before, list] = [list, steps[kind]()];
      const sent = snapshot(list);
      const wasPosted = posted.length;
      const saved = sendSnapshot(sent);
      if (answer.status === 422) await expect(saved, `round ${round}`).rejects.toBe('disk full');
      else await saved;
      answer = { status: 200, text: 'null' };
      // A save goes by message where the shell lacks a text the page counts it holding; the
      // next one then carries every text.
      const byBody = posted.length > wasPosted;
      const text = byBody ? posted.at(-1) : byMessage.at(-1);
      expect(text, `round ${round}, step ${kind}`).toBe(snapshotArgsText(sent));
      if (byBody) expect(shell.held.size, `round ${round}`).toBe(new Set(list).size);
      else expect(kind, `round ${round}`).toBe(3);
    }
    expect(posted.length + byMessage.length).toBe(200);
  });
});

describe('library texts handed to the shell ahead of the first save', () => {
  // A newly loaded list for each test: all its texts new.
  let list;
  beforeEach(() => {
    const load = Math.random().toString(36).slice(2, 6);
    list = Array.from({ length: 12000 }, (_, i) => libraryItem(`${load}-${i}`));
  });
  const ids = (from, to) => list.slice(from, to).map((item) => item.id);

  async function prepared() {
    vi.useFakeTimers();
    prepareSave(() => list);
    await vi.runAllTimersAsync();
    vi.useRealTimers();
    return workers.at(-1);
  }

  it('go in calls that run nothing, and the first save then carries only what changed', async () => {
    const worker = await prepared();
    // Each call names every text handed so far and carries only its own.
    expect(shell.handed).toEqual([ids(0, 5000), ids(5000, 10000), ids(10000, 12000)]);
    expect(shell.orders.map((order) => order.length)).toEqual([5000, 10000, 12000]);
    expect([worker.sender.held.size, shell.held.size, posted.length]).toEqual([0, 12000, 0]);

    const edited = list.with(5, { ...list[5], tags: ['new'] });
    await sendSnapshot(snapshot(edited));
    expect(worker.takes.at(-1).texts).toEqual([JSON.stringify(toWireItem(edited[5]))]);
    expect(shell.carried.at(-1)).toEqual(ids(5, 6));
    expect(shell.changed.at(-1)?.[0]).toBe(5); // one place of the order the calls left
    expect(posted).toEqual([snapshotArgsText(snapshot(edited))]);
    expect(byMessage).toEqual([]);
  });

  it('leave the first save of an edit looking only at its places', async () => {
    call = createPartsCall('save_snapshot', { textOf: itemText, replaced: recordedPositions });
    let reads = 0;
    list[7] = new Proxy(list[7], { get: (t, key) => ((reads += 1), t[key]) });
    await prepared();
    reads = 0;
    const edited = withChanges(list, [[list[5], { tags: ['new'] }]]);
    await sendSnapshot(snapshot(edited));
    expect(reads, 'an item no edit touched is not looked at').toBe(0);
    expect(shell.carried.at(-1)).toEqual(ids(5, 6));
    expect(posted).toEqual([snapshotArgsText(snapshot(edited))]);
  });

  it('leave the first save after a reload of the page’s items looking only at its places', async () => {
    call = createPartsCall('save_snapshot', { textOf: itemText, replaced: recordedPositions });
    let reads = 0;
    list[7] = new Proxy(list[7], { get: (t, key) => ((reads += 1), t[key]) });
    const worker = await prepared();
    // A reload's merge: the page's items, one of them changed on the native side.
    const loaded = list;
    list = loaded.with(3, { ...loaded[3], title: 'native' });
    recordReplaced(loaded, list);
    const messages = worker.kinds.length;
    await prepared(); // the reload offers its list: every text is held already
    expect(worker.kinds.length, 'nothing is handed over again').toBe(messages);
    reads = 0;
    const edited = withChanges(list, [[list[5], { tags: ['new'] }]]);
    await sendSnapshot(snapshot(edited));
    expect(reads, 'an item no edit touched is not looked at').toBe(0);
    expect(shell.carried.at(-1)).toEqual(ids(3, 6).filter((_, i) => i !== 1));
    expect(shell.changed.at(-1)?.filter((_, k) => k % 2 === 0)).toEqual([3, 5]);
    expect(posted).toEqual([snapshotArgsText(snapshot(edited))]);
  });

  it('stop when a save is asked for, which then carries the texts not handed yet', async () => {
    const edited = list.with(11000, { ...list[11000], title: 'new' });
    let saved;
    onHold = (count) => {
      if (count === 1) saved = sendSnapshot(snapshot(edited));
    };
    const worker = await prepared();
    await saved;
    expect(shell.handed).toEqual([ids(0, 5000)]);
    expect(shell.carried.at(-1)).toEqual(ids(5000, 12000));
    expect(posted).toEqual([snapshotArgsText(snapshot(edited))]);
    expect([worker.sender.held.size, shell.held.size]).toEqual([0, 12000]);

    await sendSnapshot(snapshot(edited));
    expect(shell.carried.at(-1)).toEqual([]);
    expect(posted.at(-1)).toBe(posted[0]);
  });

  it('are kept neither in the page nor in the worker once the shell holds them', async () => {
    const made = vi.fn(itemText);
    call = createPartsCall('save_snapshot', { textOf: made });
    const worker = await prepared();
    expect(made).toHaveBeenCalledTimes(12000);
    expect(worker.mostHeld).toBeLessThanOrEqual(5000);
    // The shell forgets them (the save is refused): the page makes them again, as they were.
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    shell.held = new Map();
    await sendSnapshot(snapshot(list));
    expect([...posted, ...byMessage]).toEqual([snapshotArgsText(snapshot(list))]);
    expect(made).toHaveBeenCalledTimes(24000);
  });

  it('leave the next save carrying every text when one is refused', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    onHold = (count) => {
      if (count === 2) shell.held = new Map(); // the second is refused
    };
    await prepared();
    expect(shell.handed).toHaveLength(2);
    expect(shell.held.size).toBe(0);
    await sendSnapshot(snapshot(list));
    expect(shell.carried.at(-1)).toHaveLength(12000);
    expect(posted).toEqual([snapshotArgsText(snapshot(list))]);
    expect(byMessage).toEqual([]);
  });
});
