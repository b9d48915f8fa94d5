import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { postBody } from '../platform/page.js';
import { BodySender } from './snapshotBody.js';
import { prepareSave, sendSnapshot } from './snapshotSave.js';
import { snapshotArgsText } from './wireText.js';
import { toWireItem } from './wire.js';
import { libraryItem } from '../test/libraryItems.js';

// The save worker, run in this thread: the page's messages reach the real worker side in order.
const workers = [];
class InThreadWorker {
  constructor() {
    this.sender = new BodySender(postBody);
    this.takes = [];
    workers.push(this);
  }

  postMessage(data) {
    if (data.kind === 'take') this.takes.push(data);
    Promise.resolve()
      .then(() => this.sender.receive(data))
      .then((reply) => reply && this.onmessage?.({ data: reply }));
  }

  terminate() {}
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

let posted; // bodies the page's worker posted
let byMessage; // argument texts sent through invokeText
let answer; // what the next request is answered

beforeEach(() => {
  posted = [];
  byMessage = [];
  answer = { status: 200, text: 'null' };
  let ticket = 0;
  vi.stubGlobal('Worker', InThreadWorker);
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url, init) => {
      expect(url).toBe(`pel://localhost/.pel/call/${ticket}`);
      expect(init.method).toBe('POST');
      posted.push(new TextDecoder().decode(init.body));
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
    bodyCall: vi.fn(async (cmd) => {
      expect(cmd).toBe('save_snapshot');
      ticket += 1;
      return { url: `pel://localhost/.pel/call/${ticket}`, ticket };
    }),
    cancelBodyCall: vi.fn(async () => null),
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
    expect(worker.takes.at(-1).texts).toHaveLength(3);

    // One item replaced, one changed in place, one gone, one new; one listed twice.
    const b2 = { ...b, tags: ['z'] };
    a.tags.push('x');
    const d = libraryItem('d', { isSticker: true });
    const second = snapshot([d, a, b2, d]);
    await sendSnapshot(second);
    expect(posted[1]).toBe(snapshotArgsText(second));
    expect(worker.takes.at(-1).texts.map((t) => JSON.parse(t).id)).toEqual(['d', 'a', 'b']);
    expect(worker.sender.held.size).toBe(3); // c's text and the old ones of a and b are gone

    // Nothing changed: nothing sent again.
    await sendSnapshot(snapshot([d, a, b2, d]));
    expect(posted[2]).toBe(posted[1]);
    expect(worker.takes.at(-1).texts).toEqual([]);

    const empty = snapshot([]);
    await sendSnapshot(empty);
    expect(posted[3]).toBe(snapshotArgsText(empty));
    expect(worker.sender.held.size).toBe(0);
    expect(byMessage).toEqual([]);
  });

  it('look only at the items not at their places of the last save when none changed in place', async () => {
    let reads = 0;
    const counted = (target) => new Proxy(target, { get: (t, key) => ((reads += 1), t[key]) });
    const items = Array.from({ length: 6 }, (_, i) =>
      (i === 1 ? counted : (x) => x)(libraryItem(`u${i}`)),
    );
    await sendSnapshot(snapshot(items));
    expect(reads).toBeGreaterThan(0);
    reads = 0;
    const worker = workers.at(-1);
    const unchanged = { unchangedInPlace: true };

    // The store's own edits: one item replaced, one added in front (every place moves), one
    // removed, the order turned round (the removed one back); each save's text is the one the page
    // would send, and only the texts the worker does not hold go to it.
    const replaced = items.with(2, { ...items[2], tags: ['b'] });
    const added = [libraryItem('u9'), ...replaced];
    const steps = [replaced, added, added.slice(0, 4).concat(added.slice(5)), added.toReversed()];
    const newTexts = [['u2'], ['u9'], [], ['u3']];
    for (const [i, list] of steps.entries()) {
      await sendSnapshot(snapshot(list), unchanged);
      const looked = reads;
      expect(posted.at(-1)).toBe(snapshotArgsText(snapshot(list)));
      const sent = worker.takes.at(-1).texts.map((t) => JSON.parse(t).id);
      expect(sent).toEqual(newTexts[i]);
      expect(worker.sender.held.size).toBe(new Set(list).size);
      if (i === 0) expect(looked, 'an item at its place is not looked at').toBe(0);
      reads = 0;
    }

    // A change in place is found by a save that is not told otherwise, and the next one builds on it.
    const list = steps.at(-1);
    list[0].tags.push('in place');
    await sendSnapshot(snapshot(list));
    expect(posted.at(-1)).toBe(snapshotArgsText(snapshot(list)));
    await sendSnapshot(snapshot(list), unchanged);
    expect(posted.at(-1)).toBe(snapshotArgsText(snapshot(list)));
    expect(worker.takes.at(-1).texts).toEqual([]);
  });

  it('answers the command’s error, and goes through the page bridge when refused', async () => {
    const list = snapshot([libraryItem('e'), libraryItem('f')]);
    answer = { status: 422, text: 'Failed to save: disk full' };
    await expect(sendSnapshot(list)).rejects.toBe('Failed to save: disk full');
    expect(byMessage).toEqual([]);

    answer = { status: 409, text: 'No command waits for this request' };
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    await expect(sendSnapshot(list)).resolves.toBeNull();
    expect(byMessage).toEqual([snapshotArgsText(list)]);
    expect(globalThis.__PEL__.cancelBodyCall).toHaveBeenCalledWith('2');

    // And the worker still holds what the next save needs.
    answer = { status: 200, text: 'null' };
    await sendSnapshot(list);
    expect(posted.at(-1)).toBe(snapshotArgsText(list));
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
    expect(posted).toEqual([snapshotArgsText(full)]);
    expect(worker.sender.held.size).toBe(2500);
  });

  it('take the texts made ahead of the first save as the last save’s', async () => {
    let reads = 0;
    const list = Array.from({ length: 2500 }, (_, i) => libraryItem(`r${i}`));
    list[7] = new Proxy(list[7], { get: (t, key) => ((reads += 1), t[key]) });
    vi.useFakeTimers();
    prepareSave(() => list);
    await vi.runAllTimersAsync();
    vi.useRealTimers();
    reads = 0;
    const next = list.with(0, { ...list[0], title: 'new' });
    await sendSnapshot(snapshot(next), { unchangedInPlace: true });
    expect(reads).toBe(0);
    expect(workers.at(-1).takes.at(-1).texts).toEqual([JSON.stringify(toWireItem(next[0]))]);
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
