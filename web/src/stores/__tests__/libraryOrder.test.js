// The library's one ordered path: the page's saves, the native commands that change the library
// and the reloads take turns, and neither side's change undoes the other's.
import { describe, expect, it, vi } from 'vitest';
import { invoke } from '../../platform/page.js';
import { lastSaved, setUpStore, snapshot, wireFolder, wireItem } from './storeFixture.js';

const ids = (list) => list.map((g) => g.id);
const savedIds = (page) => ids(lastSaved(page).gifs);
// The invoke calls of the given commands, in the order they reached the bridge.
const calls = (page, ...names) =>
  page.calls.filter((c) => c.kind === 'invoke' && names.includes(c.name)).map((c) => c.name);

const GIPHY_ITEM = { external_id: 'x', provider: 'giphy', title: 't', gif_url: 'u', tags: [] };

describe('the library order', () => {
  it('a command that changes the library goes after the saves already asked for', async () => {
    const { store, page } = await setUpStore({ commands: { mark_as_sticker: null } });
    const save = page.hold('save_snapshot');
    const editing = store.updateGifTags('a', ['first']);
    await save.called;
    const marking = store.setSticker('b', true);
    await page.flush();
    expect(page.invocations('mark_as_sticker')).toHaveLength(0);
    save.resolve(null);
    await Promise.all([editing, marking]);
    expect(calls(page, 'save_snapshot', 'mark_as_sticker')).toEqual([
      'save_snapshot',
      'mark_as_sticker',
    ]);
  });

  // Each native change is held while a tag edit is made on another item; the edit's save must
  // come after the change's answer was taken, and hold both.
  const changes = [
    [
      'a duplicate deletion',
      'delete_duplicate_gifs',
      (store) => store.deleteDuplicateGifs(['a']),
      { deleted_ids: ['a'], failures: [] },
      (saved) => !saved.gifs.some((g) => g.id === 'a'),
    ],
    [
      'a GIPHY import',
      'import_external_gif',
      (store) => store.importExternal(GIPHY_ITEM),
      wireItem('imp', { tags: ['downloaded'] }),
      (saved) => saved.gifs[0].id === 'imp',
    ],
    [
      'a folder rename',
      'rename_folder_display_name',
      (store) => store.renameFolderDisplayName('f1', 'Mine'),
      null,
      (saved) => saved.indexed_folders[0].display_name === 'Mine',
    ],
    [
      'the stickers in bulk',
      'add_all_indexed_stickers',
      (store) => store.addAllIndexedStickers(),
      1,
      (saved) => saved.gifs[0].is_sticker === true,
    ],
    [
      'a copy',
      'copy_to_clipboard',
      (store) => store.copyToClipboard(store.gifs[0]),
      wireItem('a', { usage_count: 5, has_transparency: true }),
      (saved) => saved.gifs[0].usage_count === 5,
    ],
    [
      'a derived-data run',
      'reindex_gif_derived_data',
      (store) => store.reindexDerivedData({ stickerSuggestions: true }),
      [wireItem('a', { has_transparency: false }), wireItem('b', { has_transparency: true })],
      (saved) =>
        saved.gifs[1].has_transparency === true && saved.gifs[0].has_transparency === false,
    ],
    [
      'a full re-index',
      'reindex_all_folders',
      (store) => store.reindexAllFolders(),
      [wireItem('a', { indexed: false }), wireItem('b', { indexed: false })],
      (saved) => saved.gifs.length === 2 && saved.gifs[0].indexed === false,
    ],
  ];

  it.each(changes)(
    'an edit made while %s runs is saved after it, and both stay',
    async (_, command, act, answer, keptChange) => {
      const { store, page } = await setUpStore({
        snap: snapshot({ gifs: [wireItem('a', { has_transparency: true }), wireItem('b')] }),
        commands: { index_unindexed_files: ({ items }) => items },
      });
      const held = page.hold(command);
      const changing = act(store);
      await held.called;
      const saves = page.invocations('save_snapshot').length;
      const editing = store.updateGifTags('b', ['edited']);
      await page.flush();
      expect(store.gifs.find((g) => g.id === 'b').tags).toEqual(['edited']);
      // No save may reach the native side while it changes the library.
      expect(page.invocations('save_snapshot')).toHaveLength(saves);
      held.resolve(answer);
      await Promise.all([changing, editing]);
      const saved = lastSaved(page);
      expect(saved.gifs.find((g) => g.id === 'b').tags).toEqual(['edited']);
      expect(keptChange(saved)).toBe(true);
    },
  );

  it('a deleted item never comes back: the save of an edit made during the delete lacks it', async () => {
    vi.useFakeTimers();
    try {
      const { store, page } = await setUpStore({ commands: { delete_gif: null } });
      const deleting = page.hold('delete_gif');
      const done = store.deleteGif(store.gifs[0]);
      await deleting.called;
      const editing = store.updateGifTags('b', ['edited']);
      deleting.resolve(null);
      // The native side has removed the item; the library it answers from now on lacks it.
      page.answer('load_snapshot', snapshot({ gifs: [wireItem('b', { tags: ['edited'] })] }));
      await vi.advanceTimersByTimeAsync(300);
      await Promise.all([done, editing]);
      expect(ids(store.gifs)).toEqual(['b']);
      expect(store.gifs[0].tags).toEqual(['edited']);
      for (const { args } of page.invocations('save_snapshot')) {
        expect(ids(args.snapshot.gifs)).toEqual(['b']);
      }
      // The edit's save was asked for during the delete, the reload after it.
      expect(calls(page, 'delete_gif', 'load_snapshot', 'save_snapshot').slice(1)).toEqual([
        'delete_gif',
        'save_snapshot',
        'load_snapshot',
      ]);
    } finally {
      vi.useRealTimers();
    }
  });

  it('a reload keeps every edit made since it was asked for, and takes the native changes', async () => {
    const { store, page } = await setUpStore({
      snap: snapshot({
        gifs: [wireItem('a'), wireItem('b'), wireItem('c')],
        indexed_folders: [wireFolder('f1', '/lib'), wireFolder('f2', '/two')],
      }),
    });
    const load = page.hold('load_snapshot');
    const reloading = store.loadSnapshot();
    await load.called;
    // Edits while the file is read: a tag, a removed item (with its folder), a sort order.
    const editing = store.updateGifTags('a', ['mine']);
    store.removeFolder('f2');
    const sorting = store.setSortOption('NameAscending');
    await page.flush();
    // The native side meanwhile holds: a's transparency found, b deleted, c as it was, a new d.
    load.resolve(
      snapshot({
        gifs: [
          wireItem('a', { has_transparency: true }),
          wireItem('c', { file_path: '/two/c.gif' }),
          wireItem('d'),
        ],
        indexed_folders: [wireFolder('f1', '/lib'), wireFolder('f2', '/two')],
        sort_preference: 'DateAddedDescending',
      }),
    );
    await Promise.all([reloading, editing, sorting]);
    expect(store.gifs.map((g) => [g.id, g.tags, g.hasTransparency])).toEqual([
      ['a', ['mine'], true],
      ['c', [], undefined],
      ['d', [], undefined],
    ]);
    expect(ids(store.indexedFolders)).toEqual(['f1']);
    expect(store.sortOption).toBe('NameAscending');
    expect(lastSaved(page).gifs[0]).toMatchObject({ tags: ['mine'], has_transparency: true });
  });

  it('a reload asked for between an edit and its save keeps the edit', async () => {
    const { store, page } = await setUpStore();
    let reloading = null;
    // The reload is asked for in the task that takes the edit, before the edit asks for its save.
    const stop = store.$subscribe(
      () => {
        if (reloading || !store.gifs[0].tags.includes('edited')) return;
        reloading = store.loadSnapshot();
      },
      { flush: 'sync', detached: true },
    );
    await store.updateGifTags('a', ['edited']);
    stop();
    await reloading;
    expect(store.gifs[0].tags).toEqual(['edited']);
    expect(lastSaved(page).gifs[0].tags).toEqual(['edited']);
    expect(calls(page, 'load_snapshot', 'save_snapshot').slice(1)).toEqual([
      'load_snapshot',
      'save_snapshot',
    ]);
  });

  it('a reload reads the file only after the saves asked for before it have landed', async () => {
    const { store, page } = await setUpStore();
    const save = page.hold('save_snapshot');
    const editing = store.updateGifTags('a', ['edited']);
    await save.called;
    const reloading = store.loadSnapshot();
    await page.flush();
    expect(page.invocations('load_snapshot')).toHaveLength(1);
    save.resolve(null);
    await Promise.all([editing, reloading]);
    expect(page.invocations('load_snapshot')).toHaveLength(2);
  });

  it('an imported library is taken in the turn of its import, before any save of the page', async () => {
    const imported = snapshot({ gifs: [wireItem('x'), wireItem('y')] });
    const { store, page } = await setUpStore({ commands: { import_library: imported } });
    const importing = page.hold('import_library');
    const done = store.importLibrary('/backup.json', true);
    await importing.called;
    const sorting = store.setSortOption('NameAscending');
    importing.resolve(imported);
    await Promise.all([done, sorting]);
    expect(page.argsOf('import_library')).toEqual({ filePath: '/backup.json', replace: true });
    expect(savedIds(page)).toEqual(['x', 'y']);
    expect(lastSaved(page).sort_preference).toBe('NameAscending');
  });

  it('the settings read after a settings change waits for it', async () => {
    const { store, page } = await setUpStore({
      commands: { update_app_settings: null, get_app_settings: { autostart_enabled: true } },
    });
    const update = page.hold('update_app_settings');
    const updating = store.updateAppSettings({ autostart_enabled: true });
    await update.called;
    const reading = store.inLibraryOrder(() => invoke('get_app_settings'));
    await page.flush();
    expect(page.invocations('get_app_settings')).toHaveLength(0);
    update.resolve(null);
    await Promise.all([updating, reading]);
    await expect(reading).resolves.toEqual({ autostart_enabled: true });
    expect(calls(page, 'update_app_settings', 'get_app_settings')).toEqual([
      'update_app_settings',
      'get_app_settings',
    ]);
  });
});
