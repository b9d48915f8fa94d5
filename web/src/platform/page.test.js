import { afterEach, describe, expect, it } from 'vitest';
import {
  appVersion,
  convertFileSrc,
  currentWindow,
  invoke,
  listen,
  openUrl,
  openDialog,
  saveDialog,
} from './page.js';
import { installPageDouble, rejectWith } from '../test/pageDouble.js';

let page;
afterEach(() => page?.uninstall());

describe('invoke', () => {
  it('sends the command with its arguments and resolves with the answer', async () => {
    page = installPageDouble({
      commands: { normalize_tags: ({ tags }) => tags.map((t) => t.trim()) },
    });
    await expect(invoke('normalize_tags', { tags: [' a '] })).resolves.toEqual(['a']);
    expect(page.argsOf('normalize_tags')).toEqual({ tags: [' a '] });
  });

  it.each([
    ['a text', rejectWith('File missing: /x.gif'), 'File missing: /x.gif'],
    ['an error object', () => Promise.reject(new Error('Read failed: boom')), 'Read failed: boom'],
    [
      'a thrown value',
      () => {
        throw 42;
      },
      '42',
    ],
  ])('rejects with plain text when the bridge fails with %s', async (_name, answer, text) => {
    page = installPageDouble({ commands: { copy_to_clipboard: answer } });
    const error = await invoke('copy_to_clipboard', {}).catch((e) => e);
    expect(error).toBe(text);
  });

  it('rejects with a text when there is no bridge', async () => {
    delete globalThis.__PEL__;
    await expect(invoke('load_snapshot')).rejects.toBe('Native bridge not available');
  });
});

describe('listen', () => {
  it('delivers events with their payload until unlistened, and unlisten is idempotent', async () => {
    page = installPageDouble();
    const seen = [];
    const unlisten = await listen('snapshot_updated', (e) => seen.push(e));
    page.emit('snapshot_updated', { reason: 'stickers_bulk_added' });
    unlisten();
    unlisten();
    page.emit('snapshot_updated', { reason: 'again' });
    expect(seen).toEqual([
      { event: 'snapshot_updated', payload: { reason: 'stickers_bulk_added' } },
    ]);
    expect(page.listenerCount('snapshot_updated')).toBe(0);
  });

  it('wraps a bare payload from the bridge into an event', async () => {
    globalThis.__PEL__ = {
      listen: (_name, cb) => {
        cb(true);
        return () => {};
      },
    };
    const seen = [];
    await listen('menu-open-settings', (e) => seen.push(e));
    expect(seen).toEqual([{ event: 'menu-open-settings', payload: true }]);
  });
});

describe('currentWindow', () => {
  it('holds a close back only while a handler prevents it, and says when nobody attends', async () => {
    page = installPageDouble({ windowLabel: 'main' });
    const win = currentWindow();
    expect(win.label).toBe('main');
    let hold = true;
    const seen = [];
    const unlisten = await win.onCloseRequested((e) => {
      seen.push(e.unattended);
      if (hold) e.preventDefault();
    });
    expect(page.requestClose()).toEqual({ prevented: true });
    expect(page.window.closed).toBe(false);
    // Held back: the shell hides the window for a user's request, and tells of a signal's.
    expect(page.requestClose()).toEqual({ hidden: true });
    expect(page.requestClose({ unattended: true })).toEqual({ hidden: true });
    expect(seen).toEqual([false, true]);
    hold = false;
    await win.close();
    expect(page.window.closed).toBe(true);
    unlisten();
    await win.show();
    expect([page.window.closeCalls, page.window.showCalls]).toEqual([1, 1]);
  });

  it('throws when the shell gives no window', () => {
    globalThis.__PEL__ = {};
    expect(() => currentWindow()).toThrow();
  });
});

describe('version, dialogs and file addresses', () => {
  it('answers the version and passes frozen dialog options, null on cancel', async () => {
    page = installPageDouble({
      version: '2.4.1',
      dialogs: { open: (o) => (o.directory ? '/picked' : null) },
    });
    let sent;
    globalThis.__PEL__.dialog.save = (args) => {
      sent = args;
      return Promise.resolve(undefined);
    };
    await expect(appVersion()).resolves.toBe('2.4.1');
    await expect(openDialog({ directory: true })).resolves.toBe('/picked');
    await expect(openDialog({ directory: false })).resolves.toBeNull();
    await expect(saveDialog({ defaultPath: 'library.json' })).resolves.toBeNull();
    expect(Object.isFrozen(sent.options)).toBe(true);
    expect(sent.options).toEqual({ defaultPath: 'library.json' });
    expect(convertFileSrc('/a b.gif')).toBe('asset://localhost/%2Fa%20b.gif');
  });
});

describe('links', () => {
  it('opens an address through the shell', async () => {
    page = installPageDouble();
    await openUrl('https://example.org/page');
    expect(page.calls.at(-1)).toMatchObject({
      kind: 'shell',
      name: 'open',
      args: { url: 'https://example.org/page' },
    });
  });
});
