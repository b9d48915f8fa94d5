import { describe, expect, it, vi } from 'vitest';
import { rejectWith } from '../../test/pageDouble.js';
import {
  lastSaved,
  setUpStore,
  snapshot,
  wireFolder,
  wireItem,
} from '../../stores/__tests__/storeFixture.js';
import { useLibraryActions } from './libraryActions.js';

vi.mock('../../services/analytics.js', async (original) => ({
  ...(await original()),
  captureEvent: vi.fn(),
}));

async function actionsOver(commands = {}) {
  const setup = await setUpStore({
    snap: snapshot({
      gifs: [wireItem('a'), wireItem('b', { tags: ['favorite'] }), wireItem('c', { tags: ['x'] })],
    }),
    commands,
  });
  const notify = vi.fn();
  const actions = useLibraryActions({
    store: setup.store,
    notify,
    viewProps: () => ({}),
    ask: async () => true,
    t: (key) => key,
    leaveAddFolderStep: () => {},
    onListSelect: () => {},
  });
  return { ...setup, notify, actions };
}

const toasts = (notify) => notify.mock.calls.map(([r]) => [r.type, r.title, r.message]);

describe('bulk tag actions', () => {
  it('normalise item by item in order and write the library once, after the last item', async () => {
    const { store, page, notify, actions } = await actionsOver();
    await actions.bulkFavorite([...store.gifs]);
    expect(page.invocations('normalize_tags').map((c) => c.args.tags)).toEqual([
      ['favorite'],
      ['x', 'favorite'],
    ]);
    expect(page.invocations('save_snapshot')).toHaveLength(1);
    expect(lastSaved(page).gifs.map((g) => g.tags)).toEqual([
      ['favorite'],
      ['favorite'],
      ['x', 'favorite'],
    ]);
    expect(toasts(notify)).toEqual([
      ['success', 'Added to favorites', 'Added 3 GIFs to favorites'],
    ]);

    actions.openBulkTags([...store.gifs]);
    await actions.applyBulkTags('bulk', ['dog']);
    expect(page.invocations('normalize_tags')).toHaveLength(5);
    expect(page.invocations('save_snapshot')).toHaveLength(2);
    expect(lastSaved(page).gifs.map((g) => g.tags)).toEqual([
      ['dog', 'favorite'],
      ['dog', 'favorite'],
      ['x', 'dog', 'favorite'],
    ]);
  });

  it('a failed save shows the failure toast and keeps the changed items', async () => {
    const { store, notify, actions } = await actionsOver({
      save_snapshot: rejectWith('Disk full'),
    });
    await actions.bulkHide(store.gifs.slice(0, 2));
    expect(toasts(notify)).toEqual([['error', 'Failed to hide GIFs', 'Disk full']]);
    expect(store.gifs.map((g) => g.tags)).toEqual([['hidden'], ['favorite', 'hidden'], ['x']]);
  });

  it('a sticker mark replaces the item, so views holding it see the change', async () => {
    const { store, page, actions } = await actionsOver({ mark_as_sticker: null });
    const old = store.gifs[0];
    await actions.recordSticker(old, true);
    expect(store.gifs[0]).not.toBe(old);
    expect(store.gifs[0].isSticker).toBe(true);
    expect(lastSaved(page).gifs[0].is_sticker).toBe(true);
  });
});

describe('adding a folder', () => {
  it('during an indexing run queues its scan, says so, and scans it when the run ends', async () => {
    const found = wireItem('new', { file_path: '/added/new.gif' });
    const { store, page, notify, actions } = await actionsOver({
      scan_new_folders: ({ existingItems }) => ({ items: [...existingItems, found] }),
      index_unindexed_files: ({ items }) => items,
    });
    const run = page.hold('index_unindexed_files');
    page.answer('load_snapshot', snapshot({ gifs: [wireItem('a', { indexed: false })] }));
    await store.loadSnapshot();
    const running = store.indexUnindexedFiles();
    await run.called;
    await actions.addPath('/added');
    expect(toasts(notify).at(-1)).toEqual([
      'success',
      'Folder Added',
      'Indexing is queued: it will run once the current indexing ends.',
    ]);
    expect(page.invocations('scan_new_folders')).toHaveLength(0);
    run.resolve([wireItem('a')]);
    await running;
    await vi.waitFor(() => expect(store.gifs.map((g) => g.filePath)).toContain('/added/new.gif'));
    expect(page.argsOf('scan_new_folders').newFolders.map((f) => f.path)).toEqual(['/added']);
  });
});

describe('a refresh with folders it could not read', () => {
  it.each([
    [['/lib'], '1 folder could not be read: /lib'],
    [['/lib', '/more'], '2 folders could not be read: /lib, /more'],
    [[], null],
  ])('folders %j unread: %s', async (unread, text) => {
    const { store, page, notify, actions } = await actionsOver({
      index_new_gifs_only: ({ existingItems }) => ({
        changes: { added: [] },
        items: existingItems,
      }),
    });
    // The reload the native side asks for once it has recorded why.
    const folders = ['/lib', '/more', '/fine'].map((path) =>
      wireFolder(path, path, { error: unread.includes(path) ? 'Permission denied' : null }),
    );
    page.answer('load_snapshot', snapshot({ indexed_folders: folders }));
    store.loadSnapshot();
    await actions.refreshLibrary();
    const last = toasts(notify).at(-1);
    if (text) expect(last).toEqual(['error', 'Scan Incomplete', text]);
    else expect(last).toEqual(['info', 'Scanning...', 'Checking for new GIFs in your folders...']);
  });
});
