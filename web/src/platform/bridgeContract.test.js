// The page module over the shell's own bridge script, with only the script-message channel faked:
// checks that both sides agree on the contract written at the top of page.js.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { beforeAll, describe, expect, it } from 'vitest';
import { currentWindow, invoke, listen, openDialog } from './page.js';

const BRIDGE = resolve(__dirname, '../../../src/shells/gtk/bridge.js');
const sent = [];
let answer = () => '1null';

beforeAll(() => {
  window.webkit = {
    messageHandlers: {
      pel: { postMessage: (message) => (sent.push(message), Promise.resolve(answer(message))) },
    },
  };
  // The shell appends the call with the window's settings to the script.
  new Function(`${readFileSync(BRIDGE, 'utf8')}({ label: 'main', assetScheme: 'pel-asset' });`)();
});

const flush = async () => {
  for (let i = 0; i < 20; i += 1) await Promise.resolve();
};

describe('page module over the shell bridge', () => {
  it('invokes with JSON arguments and gets the answer or the plain error text', async () => {
    answer = (m) => (m.cmd === 'normalize_tags' ? `1${m.args}` : '0GIF not found');
    await expect(invoke('normalize_tags', { tags: ['a'] })).resolves.toEqual({ tags: ['a'] });
    await expect(invoke('mark_as_sticker', { itemId: 'x' })).rejects.toBe('GIF not found');
    expect(sent.at(-1)).toEqual({ kind: 'invoke', cmd: 'mark_as_sticker', args: '{"itemId":"x"}' });
  });

  it("marks each command's first answer in the page's timeline, and no later one", async () => {
    answer = () => '1{"gifs":[]}';
    const marks = () => performance.getEntriesByName('pel-answer:load_snapshot');
    expect(marks()).toHaveLength(0);
    await invoke('load_snapshot');
    await invoke('load_snapshot');
    expect(marks()).toHaveLength(1);
  });

  it('receives events with their payload until unlistened', async () => {
    answer = () => '1null';
    const seen = [];
    const unlisten = await listen('indexing_progress', (e) => seen.push(e));
    window.__PEL__.__deliver('indexing_progress', '{"current_count":1}');
    unlisten();
    window.__PEL__.__deliver('indexing_progress', '{"current_count":2}');
    expect(seen).toEqual([{ event: 'indexing_progress', payload: { current_count: 1 } }]);
    expect(sent.at(-1)).toEqual({ kind: 'unlisten', event: 'indexing_progress' });
  });

  it('holds a close request back only when the page prevents it, and says who asks', async () => {
    const win = currentWindow();
    expect(win.label).toBe('main');
    let hold = true;
    const unattended = [];
    await win.onCloseRequested((e) => {
      unattended.push(e.unattended);
      if (hold) e.preventDefault();
    });
    await window.__PEL__.__closeRequested();
    await flush();
    expect(sent.at(-1)).toEqual({ kind: 'close-handled', prevented: true });
    hold = false;
    await window.__PEL__.__closeRequested({ unattended: true });
    await flush();
    expect(sent.at(-1)).toEqual({ kind: 'close-handled', prevented: false });
    expect(unattended).toEqual([false, true]);
    await win.withdrawClose();
    expect(sent.at(-1)).toEqual({ kind: 'close-withdrawn' });
  });

  it('passes dialog options through and answers null on cancel', async () => {
    answer = () => '1null';
    await expect(
      openDialog({ directory: true, title: 'Select a Folder with GIFs' }),
    ).resolves.toBeNull();
    expect(sent.at(-1)).toEqual({
      kind: 'dialog',
      op: 'open',
      options: '{"directory":true,"title":"Select a Folder with GIFs"}',
    });
  });
});
