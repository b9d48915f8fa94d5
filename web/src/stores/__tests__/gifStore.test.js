import { describe, expect, it, vi } from 'vitest';
import { isProxy, nextTick, toRaw } from 'vue';
import { rejectWith } from '../../test/pageDouble.js';
import { captured, lastSaved, setUpStore, snapshot, wireFolder, wireItem } from './storeFixture.js';

describe('loading', () => {
  it('builds the state from the snapshot and overlays the loaded settings', async () => {
    const { store } = await setUpStore({
      snap: snapshot({
        gifs: [wireItem('a', { tags: ['x'] })],
        sort_preference: 'Bogus',
        autoplay_enabled: false,
        tag_colors: { x: 'emoji:🐱' },
        tag_sort_preference: '',
        query: 'stored query',
        settings: { hide_stickers_from_all: true, emoji_skin_tone: null, giphy_api_key: 'k' },
      }),
    });
    expect(store.gifs.map((g) => g.id)).toEqual(['a']);
    expect(store.indexedFolders[0]).toMatchObject({ id: 'f1', path: '/lib', lastScan: null });
    expect(store.sortOption).toBe('DateAddedDescending');
    expect(store.autoplayEnabled).toBe(false);
    expect(store.tagColors).toEqual({ x: 'emoji:🐱' });
    expect(store.tagSortPreference).toBe('name');
    expect(store.searchQuery).toBe('');
    expect(store.appSettings).toMatchObject({
      hide_stickers_from_all: true,
      emoji_skin_tone: 'Light',
      giphy_api_key: 'k',
      search_shortcut: 'Cmd+F',
    });
  });

  it.each([
    [
      'an older snapshot with one view mode',
      { view_mode: 'list', view_preferences: {} },
      'list',
      { All: 'list', Stickers: 'list', __library_default: 'list', __tag_default: 'list' },
    ],
    [
      'per-view records',
      {
        view_mode: 'list',
        view_preferences: {
          __library_default: { view_mode: 'grid', list_columns: ['name'] },
          __folder_default: { view_mode: 'list', list_columns: [] },
          'tag:cats': { view_mode: 'weird', list_columns: ['size'] },
        },
      },
      'grid',
      {
        __library_default: 'grid',
        __tag_default: 'grid',
        __folder_default: 'list',
        'tag:cats': 'grid',
      },
    ],
  ])('reads view preferences from %s', async (_name, fields, viewMode, written) => {
    const { store, page } = await setUpStore({ snap: snapshot(fields) });
    expect(store.viewMode).toBe(viewMode);
    await store.saveSnapshot();
    const saved = lastSaved(page);
    expect(saved.view_mode).toBe(viewMode);
    for (const [key, mode] of Object.entries(written)) {
      expect(saved.view_preferences[key].view_mode).toBe(mode);
    }
    if (fields.view_preferences['tag:cats']) {
      expect(saved.view_preferences['tag:cats'].list_columns).toEqual(['size']);
      expect(saved.view_preferences).not.toHaveProperty('Recent');
    }
  });

  it('clears the search text on the first load only, reloads on snapshot_updated, listens once', async () => {
    const { store, page } = await setUpStore({ load: false });
    store.searchQuery = 'before load';
    await store.loadSnapshot();
    expect(store.searchQuery).toBe('');
    store.searchQuery = 'typed';
    page.answer('load_snapshot', snapshot({ gifs: [wireItem('c')] }));
    page.emit('snapshot_updated', { reason: 'stickers_bulk_added' });
    await page.flush();
    expect(store.gifs.map((g) => g.id)).toEqual(['c']);
    expect(store.searchQuery).toBe('typed');
    expect(page.listenerCount('snapshot_updated')).toBe(1);
  });

  it('a reload keeps the items it brings back unchanged, and takes every other one as loaded', async () => {
    const wire = [
      wireItem('a', { tags: ['x'] }),
      wireItem('b'),
      wireItem('c', { title: 'old' }),
      wireItem('d'),
    ];
    const copy = () => JSON.parse(JSON.stringify(wire));
    const { store, page } = await setUpStore({ snap: snapshot({ gifs: copy() }) });
    const before = [...store.gifs];
    const shown = store.filteredGifs;

    page.answer('load_snapshot', snapshot({ gifs: copy() }));
    await store.loadSnapshot();
    store.gifs.forEach((item, i) => expect(item).toBe(before[i]));
    expect(store.filteredGifs).toBe(shown);

    // An item the page has changed since goes back to what was loaded, as does one changed on
    // disk; an id twice in the file keeps the page's item in one place only.
    await store.editGif('b', { tags: ['y'] });
    const next = copy();
    next[2].title = 'new';
    next.push(copy()[0]);
    page.answer('load_snapshot', snapshot({ gifs: next }));
    await store.loadSnapshot();
    const [a, b, c, d, again] = store.gifs;
    expect(a).toBe(before[0]);
    expect(d).toBe(before[3]);
    expect(b).not.toBe(before[1]);
    expect(b.tags).toEqual([]);
    expect(c.title).toBe('new');
    expect(again).not.toBe(a);
    expect(again).toEqual(a);

    store.search('new');
    expect(store.filteredGifs.map((g) => g.id)).toEqual(['c']);
    store.search('old');
    expect(store.filteredGifs).toEqual([]);
    store.search('');
    await store.saveSnapshot();
    expect(lastSaved(page).gifs.map((g) => [g.id, g.title, g.tags])).toEqual([
      ['a', 'a', ['x']],
      ['b', 'b', []],
      ['c', 'new', []],
      ['d', 'd', []],
      ['a', 'a', ['x']],
    ]);
  });
});

describe('media filter', () => {
  it.each([
    ['webp', 'webp'],
    ['gif', 'gif'],
    ['png', 'all'],
    [null, 'all'],
  ])('starts from the stored %j as %j and stores every change', async (stored, expected) => {
    const { store } = await setUpStore({
      snap: snapshot({ gifs: [wireItem('g'), wireItem('w', { file_type: 'webp' })] }),
      storage: stored ? { 'pel-loma-media-type-filter': stored } : {},
    });
    expect(store.mediaTypeFilter).toBe(expected);
    store.mediaTypeFilter = 'webp';
    expect(localStorage.getItem('pel-loma-media-type-filter')).toBe('webp');
    expect(store.filteredGifs.map((g) => g.id)).toEqual(['w']);
  });
});

describe('saving', () => {
  it('writes the snapshot keys in order, with the current state', async () => {
    const { store, page } = await setUpStore();
    store.searchQuery = 'cat';
    await store.setSortOption('NameAscending');
    const saved = lastSaved(page);
    expect(Object.keys(saved)).toEqual([
      'version',
      'gifs',
      'indexed_folders',
      'sort_preference',
      'autoplay_enabled',
      'view_mode',
      'view_preferences',
      'query',
      'filter_mode',
      'tag_colors',
      'settings',
      'tag_sort_preference',
    ]);
    expect(saved).toMatchObject({
      version: 'V2',
      sort_preference: 'NameAscending',
      query: 'cat',
      filter_mode: 'All',
      tag_sort_preference: 'name',
    });
    expect(saved.gifs.map((g) => g.id)).toEqual(['a', 'b']);
    expect(Object.keys(saved.gifs[0])[0]).toBe('id');
    expect(saved.settings.duplicate_rules.same_frames).toBe(true);
  });

  it('writes nothing after a failed first load, whatever the user does', async () => {
    const { store, page, spies } = await setUpStore({
      commands: { load_snapshot: rejectWith('Failed to read snapshot: permission denied') },
    });
    expect(spies.error).toHaveBeenCalledWith(
      'Failed to load snapshot:',
      'Failed to read snapshot: permission denied',
    );
    expect(spies.captureRendererError).toHaveBeenCalledWith(
      'store_load_snapshot',
      expect.anything(),
      undefined,
    );
    expect(store.gifs).toEqual([]);
    await store.saveSnapshot();
    await store.setSortOption('NameAscending');
    await store.setTagColor('x', 'emoji:😀');
    store.viewMode = 'list';
    await page.flush();
    expect(page.invocations('save_snapshot')).toHaveLength(0);

    // Once a load succeeds, saving works again.
    page.answer('load_snapshot', snapshot());
    await store.loadSnapshot();
    await store.saveSnapshot();
    expect(page.invocations('save_snapshot')).toHaveLength(1);
  });

  it('keeps the loaded items after a failed reload, and the next save writes them', async () => {
    const { store, page } = await setUpStore();
    page.answer('load_snapshot', rejectWith('Invalid snapshot'));
    await store.loadSnapshot();
    expect(store.gifs.map((g) => g.id)).toEqual(['a', 'b']);
    await store.saveSnapshot();
    expect(lastSaved(page).gifs.map((g) => g.id)).toEqual(['a', 'b']);
  });

  it('runs saves one at a time; requests during a save join one later save of the newest state', async () => {
    const { store, page } = await setUpStore();
    const first = page.hold('save_snapshot');
    const p1 = store.setSortOption('NameAscending');
    await first.called;
    const p2 = store.setSortOption('UsageCountDescending');
    const p3 = store.setTagColor('x', 'emoji:🐶');
    await page.flush();
    expect(page.invocations('save_snapshot')).toHaveLength(1);
    first.reject('disk full');
    await expect(p1).rejects.toBe('disk full');
    await Promise.all([p2, p3]);
    const saves = page.invocations('save_snapshot').map((c) => c.args.snapshot);
    expect(saves).toHaveLength(2);
    expect(saves[0].sort_preference).toBe('NameAscending');
    expect(saves[1]).toMatchObject({
      sort_preference: 'UsageCountDescending',
      tag_colors: { x: 'emoji:🐶' },
    });
  });
  it('remembers a failed save with its error text until a save works; every later edit tries again', async () => {
    const { store, page } = await setUpStore({
      commands: { save_snapshot: rejectWith('No space left on device (os error 28)') },
    });
    expect(store.saveFailure).toBeNull();
    await expect(store.updateGifTags('a', ['one'])).rejects.toBe(
      'No space left on device (os error 28)',
    );
    expect(store.saveFailure).toBe('No space left on device (os error 28)');
    page.answer('save_snapshot', rejectWith('Read-only file system (os error 30)'));
    await expect(store.setSortOption('NameAscending')).rejects.toBeDefined();
    expect(store.saveFailure).toBe('Read-only file system (os error 30)');
    page.answer('save_snapshot', null);
    await store.setTagColor('one', 'emoji:🐶');
    expect(store.saveFailure).toBeNull();
    expect(page.invocations('save_snapshot')).toHaveLength(3);
    expect(lastSaved(page)).toMatchObject({
      sort_preference: 'NameAscending',
      tag_colors: { one: 'emoji:🐶' },
    });
    expect(lastSaved(page).gifs[0].tags).toEqual(['one']);
  });

  it('a reload after a failed save keeps every edit since the last good save', async () => {
    const { store, page } = await setUpStore({ commands: { delete_gif: null } });
    await store.updateGifTags('a', ['saved']);
    page.answer('save_snapshot', rejectWith('disk full'));
    await expect(store.updateGifTags('a', ['saved', 'unsaved'])).rejects.toBe('disk full');
    await expect(store.setSortOption('NameAscending')).rejects.toBe('disk full');
    // The native side holds the library of the last good save, and a change of its own.
    page.answer(
      'load_snapshot',
      snapshot({ gifs: [wireItem('a', { tags: ['saved'], usage_count: 4 }), wireItem('b')] }),
    );
    await store.loadSnapshot();
    const a = store.gifs.find((g) => g.id === 'a');
    expect([a.tags, a.usageCount, store.sortOption]).toEqual([
      ['saved', 'unsaved'],
      4,
      'NameAscending',
    ]);
    expect(store.saveFailure).toBe('disk full');
    // Once saves work again, a reload takes the file as it stands.
    page.answer('save_snapshot', null);
    await store.saveSnapshot();
    page.answer('load_snapshot', snapshot({ gifs: [wireItem('a', { tags: ['elsewhere'] })] }));
    await store.loadSnapshot();
    expect(store.gifs.map((g) => [g.id, g.tags])).toEqual([['a', ['elsewhere']]]);
  });

  it('in a large library starts a save after the next frame, with the state of that moment', async () => {
    const gifs = Array.from({ length: 5000 }, (_, i) => wireItem(`g${i}`));
    const { store, page } = await setUpStore({ snap: snapshot({ gifs }) });
    let frame = null;
    const raf = vi.spyOn(globalThis, 'requestAnimationFrame').mockImplementation((cb) => {
      frame = cb;
      return 1;
    });
    try {
      const p1 = store.setSortOption('NameAscending');
      const p2 = store.setTagColor('x', 'emoji:🐶');
      await page.flush();
      expect(page.invocations('save_snapshot')).toHaveLength(0);
      frame(0);
      await Promise.all([p1, p2]);
      const saves = page.invocations('save_snapshot').map((c) => c.args.snapshot);
      expect(saves).toHaveLength(1);
      expect(saves[0]).toMatchObject({
        sort_preference: 'NameAscending',
        tag_colors: { x: 'emoji:🐶' },
      });
      expect(saves[0].gifs).toHaveLength(5000);
    } finally {
      raf.mockRestore();
    }
  });
});

describe('saving for a close', () => {
  // Each edit waits on a round trip (held) when the close's save is asked for; the save must come
  // after the edit has been taken, and hold it.
  const edits = [
    [
      'a tag edit being normalised',
      'normalize_tags',
      (store) => store.updateGifTags('a', ['kept']),
      ['kept'],
      (saved) => saved.gifs[0].tags,
      ['kept'],
    ],
    [
      'a bulk tag edit being normalised',
      'normalize_tags',
      (store) =>
        store.updateManyGifTags([
          { id: 'a', tags: ['kept'] },
          { id: 'b', tags: ['kept'] },
        ]),
      ['kept'],
      (saved) => saved.gifs.map((g) => g.tags),
      [['kept'], ['kept']],
    ],
    [
      'a folder rename the native side has not answered',
      'rename_folder_display_name',
      (store) => store.renameFolderDisplayName('f1', 'Mine'),
      null,
      (saved) => saved.indexed_folders[0].display_name,
      'Mine',
    ],
    [
      'a sticker mark the native side has not answered',
      'mark_as_sticker',
      (store) => store.setSticker('a', true),
      null,
      (saved) => saved.gifs[0].is_sticker,
      true,
    ],
    [
      'a copy whose usage count has not come back',
      'copy_to_clipboard',
      (store) => store.copyToClipboard(store.gifs[1]),
      wireItem('b', { usage_count: 7 }),
      (saved) => saved.gifs[1].usage_count,
      7,
    ],
  ];

  it.each(edits)('waits for %s', async (_, command, edit, answer, read, expected) => {
    const { store, page } = await setUpStore();
    const held = [page.hold(command), page.hold(command)];
    const editing = edit(store);
    await held[0].called;
    let closed = false;
    const closing = store.saveAfterEdits().then(() => {
      closed = true;
    });
    await page.flush();
    expect(closed).toBe(false);
    expect(page.invocations('save_snapshot')).toHaveLength(0);
    for (const h of held) h.resolve(answer);
    await Promise.all([editing, closing]);
    expect(read(lastSaved(page))).toEqual(expected);
  });

  it('sends a deferred edit first, and saves once it has landed', async () => {
    const { store, page } = await setUpStore();
    const sent = [];
    const stop = store.deferEdit(async () => {
      sent.push('settings');
      await page.flush();
      store.appSettings = { ...store.appSettings, autostart_enabled: true };
      stop();
    });
    const dropped = store.deferEdit(() => sent.push('dropped'));
    dropped();
    await store.saveAfterEdits();
    expect(sent).toEqual(['settings']);
    expect(lastSaved(page).settings.autostart_enabled).toBe(true);
    await store.saveAfterEdits();
    expect(sent).toEqual(['settings']);
  });

  it('with no edit under way saves at once; a failed edit does not stop it', async () => {
    const { store, page } = await setUpStore({
      commands: { normalize_tags: rejectWith('native side gone') },
    });
    await store.saveAfterEdits();
    expect(page.invocations('save_snapshot')).toHaveLength(1);
    page.answer('save_snapshot', rejectWith('disk full'));
    const editing = store.updateGifTags('a', ['unnormalised']);
    await expect(store.saveAfterEdits()).rejects.toBe('disk full');
    await expect(editing).rejects.toBe('disk full');
    page.answer('save_snapshot', null);
    await store.saveAfterEdits();
    expect(lastSaved(page).gifs[0].tags).toEqual(['unnormalised']);
  });
});

describe('failures', () => {
  // [action, failing command, console text, capture source or null, rejects]
  const cases = [
    [
      'saveSnapshot',
      (s) => s.saveSnapshot(),
      'save_snapshot',
      'Failed to save snapshot:',
      'store_save_snapshot',
      true,
    ],
    [
      'updateAppSettings',
      (s) => s.updateAppSettings({ language: 'de' }),
      'update_app_settings',
      'Failed to update app settings:',
      'store_update_app_settings',
      false,
    ],
    [
      'copyToClipboard',
      (s) => s.copyToClipboard(s.gifs[0]),
      'copy_to_clipboard',
      'Failed to copy to clipboard:',
      'store_copy_to_clipboard',
      true,
    ],
    [
      'copyMultipleToClipboard',
      (s) => s.copyMultipleToClipboard(s.gifs),
      'copy_multiple_to_clipboard',
      'Failed to copy multiple items to clipboard:',
      'store_copy_multiple_to_clipboard',
      true,
    ],
    [
      'deleteGif',
      (s) => s.deleteGif(s.gifs[0]),
      'delete_gif',
      'Failed to delete GIF:',
      'store_delete_gif',
      true,
    ],
    [
      'renameFolderDisplayName',
      (s) => s.renameFolderDisplayName('f1', 'Mine'),
      'rename_folder_display_name',
      'Failed to rename folder:',
      'store_rename_folder_display_name',
      true,
    ],
    [
      'refreshUpdateAvailability',
      (s) => s.refreshUpdateAvailability(),
      'check_for_updates',
      'Failed to check for updates:',
      null,
      false,
    ],
    [
      'runStartupUpdateCheck',
      (s) => s.runStartupUpdateCheck(),
      'check_for_updates',
      'Failed to check for updates on startup:',
      null,
      false,
    ],
    [
      'deleteDuplicateGifs',
      (s) => s.deleteDuplicateGifs(['a']),
      'delete_duplicate_gifs',
      null,
      null,
      true,
    ],
    [
      'scanNewFolders',
      (s) => s.scanNewFolders([s.indexedFolders[0]]),
      'scan_new_folders',
      'Failed to scan new folders:',
      'store_scan_new_folders',
      true,
    ],
    [
      'syncIndexIfNewGifs',
      (s) => s.syncIndexIfNewGifs(),
      'index_new_gifs_only',
      'Failed to sync index:',
      'store_sync_index_if_new_gifs',
      true,
    ],
    [
      'reindexAllFolders',
      (s) => s.reindexAllFolders(),
      'reindex_all_folders',
      'Failed to reindex all folders:',
      'store_reindex_all_folders',
      true,
    ],
    [
      'reindexDerivedData',
      (s) => s.reindexDerivedData({ previewImages: true }),
      'reindex_gif_derived_data',
      'Failed to reindex derived data:',
      'store_reindex_derived_data',
      true,
    ],
    [
      'addAllIndexedStickers',
      (s) => s.addAllIndexedStickers(),
      'add_all_indexed_stickers',
      'Failed to add all indexed stickers:',
      'store_add_all_indexed_stickers',
      true,
    ],
    [
      'cancelIndexing',
      (s) => s.cancelIndexing(),
      'cancel_indexing',
      'Failed to cancel indexing:',
      'store_cancel_indexing',
      false,
    ],
  ];

  // The full and derived-data re-index leave their listeners to the run's own indexing_complete.
  const keepsListeners = ['reindexAllFolders', 'reindexDerivedData'];

  it.each(cases)('%s', async (name, act, command, consoleText, source, rejects) => {
    // A deletion fails where the Trash refused the file; any other error is its save's.
    const boom = command === 'delete_gif' ? 'Failed to move file to trash: boom' : 'boom';
    const { store, page, spies } = await setUpStore({
      commands: { [command]: rejectWith(boom) },
    });
    store.updateAvailable = '9.9.9';
    const outcome = act(store);
    if (rejects) await expect(outcome).rejects.toBe(boom);
    else await expect(outcome).resolves.toBeUndefined();
    if (consoleText) expect(spies.error).toHaveBeenCalledWith(consoleText, boom);
    else expect(spies.error).not.toHaveBeenCalled();
    const sources = spies.captureRendererError.mock.calls.map(([s]) => s);
    expect(sources).toEqual(source ? [source] : []);
    expect(store.isIndexing).toBe(false);
    if (!keepsListeners.includes(name)) expect(page.listenerCount('indexing_progress')).toBe(0);
    expect(store.deletingGifIds.size).toBe(0);
    if (command === 'check_for_updates') expect(store.updateAvailable).toBeNull();
  });

  it('keeps merged settings after a failed settings update, and uses unnormalised tags when normalising fails', async () => {
    const { store, page, spies } = await setUpStore({
      commands: { update_app_settings: rejectWith('x'), normalize_tags: rejectWith('y') },
    });
    await store.updateAppSettings({ language: 'de' });
    expect(store.appSettings.language).toBe('de');
    await store.updateGifTags('a', [' New ']);
    expect(store.gifs[0].tags).toEqual([' New ']);
    expect(spies.captureRendererError.mock.calls.map(([s]) => s)).toEqual([
      'store_update_app_settings',
      'store_normalize_tags',
    ]);
    expect(lastSaved(page).gifs[0].tags).toEqual([' New ']);
  });
});

describe('tags', () => {
  it.each([
    ['cannot add a marker tag', [], ['cat', 'downloaded'], ['cat']],
    ['keeps a marker tag the list omits', ['giphy', 'old'], ['new'], ['new', 'giphy']],
  ])('updateGifTags %s', async (_name, before, given, after) => {
    const { store, page } = await setUpStore({
      snap: snapshot({ gifs: [wireItem('a', { tags: before })] }),
    });
    await store.updateGifTags('a', given);
    expect(page.argsOf('normalize_tags')).toEqual({ tags: after });
    expect(store.gifs[0].tags).toEqual(after);
  });

  it.each([
    ['the item itself', (item) => item],
    ['a copy of another time, with other marker tags', (item) => ({ ...item, tags: ['giphy'] })],
  ])(
    'updateGifTags with the item a view showed, %s: the library item keeps its marker tags',
    async (_name, seenOf) => {
      const { store, page } = await setUpStore({
        snap: snapshot({ gifs: [wireItem('b'), wireItem('a', { tags: ['downloaded', 'old'] })] }),
      });
      await store.updateGifTags('a', ['new'], seenOf(store.gifs[1]));
      expect(page.argsOf('normalize_tags')).toEqual({ tags: ['new', 'downloaded'] });
      expect(store.gifs.map((g) => [g.id, g.tags])).toEqual([
        ['b', []],
        ['a', ['new', 'downloaded']],
      ]);
      expect(lastSaved(page).gifs[1].tags).toEqual(['new', 'downloaded']);
    },
  );

  it('removeTag drops a tag everywhere by its trimmed lower-case form, never a reserved one', async () => {
    const { store, page, spies } = await setUpStore({
      snap: snapshot({
        gifs: [
          wireItem('a', { tags: ['Cats', 'hidden'] }),
          wireItem('b', { tags: [' cats '] }),
          wireItem('c', { tags: ['dogs'] }),
        ],
        tag_colors: { CATS: 'emoji:🐱', dogs: 'emoji:🐶' },
      }),
    });
    for (const reserved of [' Hidden ', 'FAVORITE', 'giphy']) await store.removeTag(reserved);
    expect(page.invocations('save_snapshot')).toHaveLength(0);
    await store.removeTag('  CaTs ');
    expect(store.gifs.map((g) => g.tags)).toEqual([['hidden'], [], ['dogs']]);
    expect(store.tagColors).toEqual({ dogs: 'emoji:🐶' });
    expect(lastSaved(page).tag_colors).toEqual({ dogs: 'emoji:🐶' });
    expect(captured(spies, 'settings_updated')).toEqual([
      { source: 'tag_management', changed_keys: 'removed_tag', changed_count: 1 },
    ]);
  });
});

describe('library edits', () => {
  it('removeFolder takes the folder and its items, not those of a sibling with a longer name', async () => {
    const { store, page } = await setUpStore({
      snap: snapshot({
        indexed_folders: [wireFolder('f1', '/a/b/'), wireFolder('f2', '/a/bc')],
        gifs: [
          wireItem('in', { file_path: '/a/b/x.gif' }),
          wireItem('deep', { file_path: '/a/b/sub/y.gif' }),
          wireItem('sibling', { file_path: '/a/bc/z.gif' }),
        ],
      }),
    });
    store.removeFolder('f1');
    expect(store.indexedFolders.map((f) => f.id)).toEqual(['f2']);
    expect(store.gifs.map((g) => g.id)).toEqual(['sibling']);
    expect(page.invocations('save_snapshot')).toHaveLength(0);
  });

  it('copies items, takes the answered counts, saves and reports', async () => {
    const bump = (item) => ({ ...item, usage_count: item.usage_count + 1 });
    const { store, page, spies } = await setUpStore({
      commands: {
        copy_to_clipboard: ({ item }) => bump(item),
        copy_multiple_to_clipboard: ({ items }) => items.map(bump),
      },
    });
    const one = await store.copyToClipboard(store.gifs[0]);
    expect(one.usageCount).toBe(1);
    await store.copyMultipleToClipboard(store.gifs);
    expect(store.gifs.map((g) => g.usageCount)).toEqual([2, 1]);
    expect(lastSaved(page).gifs.map((g) => g.usage_count)).toEqual([2, 1]);
    expect(captured(spies, 'gif_copied')).toEqual([
      { source: 'library', batch_size: 1, usage_count: 1, has_tags: false, is_sticker: false },
      { source: 'library', batch_size: 2, is_batch: true },
    ]);
  });

  it('deleteGif marks the item while it goes, clears the selection and reloads', async () => {
    vi.useFakeTimers();
    try {
      const { store, page } = await setUpStore({ commands: { delete_gif: null } });
      store.selectGif(store.gifs[0]);
      page.answer('load_snapshot', snapshot({ gifs: [wireItem('b')] }));
      const done = store.deleteGif(store.gifs[0]);
      await page.flush();
      expect([...store.deletingGifIds]).toEqual(['a']);
      await vi.advanceTimersByTimeAsync(300);
      await expect(done).resolves.toBe(true);
      expect(store.deletingGifIds.size).toBe(0);
      expect(store.selectedGifId).toBeNull();
      expect(store.gifs.map((g) => g.id)).toEqual(['b']);
      expect(page.invocations('load_snapshot')).toHaveLength(2);
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ['the Trash refused the file: the item stays', 'File does not exist: /lib/a.gif', ['a', 'b']],
    ['only the save failed: the deletion stands', 'No space left on device (os error 28)', ['b']],
  ])('deleteGif where %s', async (_, text, left) => {
    vi.useFakeTimers();
    try {
      const { store, page } = await setUpStore({ commands: { delete_gif: rejectWith(text) } });
      const done = store.deleteGif(store.gifs[0]);
      const settled = done.then(
        () => 'deleted',
        (error) => error,
      );
      await vi.advanceTimersByTimeAsync(300);
      const trashRefused = left.length === 2;
      expect(await settled).toBe(trashRefused ? text : 'deleted');
      expect(store.gifs.map((g) => g.id)).toEqual(left);
      expect(store.saveFailure).toBe(trashRefused ? null : text);
      // The file still lists the item: it is not read back.
      expect(page.invocations('load_snapshot')).toHaveLength(1);
      // The next save writes the library without it, and the notice goes once one succeeds.
      await store.saveSnapshot();
      expect(lastSaved(page).gifs.map((g) => g.id)).toEqual(left);
      expect(store.saveFailure).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it('deleteDuplicateGifs removes what was deleted without saving', async () => {
    const result = { deleted_ids: ['b'], failed: [] };
    const { store, page } = await setUpStore({ commands: { delete_duplicate_gifs: result } });
    store.selectGif(store.gifs[1]);
    await expect(store.deleteDuplicateGifs(['b'])).resolves.toEqual(result);
    expect(store.gifs.map((g) => g.id)).toEqual(['a']);
    expect(store.selectedGifId).toBeNull();
    expect(page.invocations('save_snapshot')).toHaveLength(0);
  });

  it.each([
    ['an error before any file left: the items stay', 'invalid args `ids`', null, ['a', 'b']],
    [
      'only the save failed: the deletions it names stand',
      'No space left on device (os error 28)',
      { deleted_ids: ['b'], failures: [{ id: 'a', error: 'Failed to move file to trash: x' }] },
      ['a'],
    ],
  ])('deleteDuplicateGifs where %s', async (_, text, answer, left) => {
    const error = answer
      ? `${text}\nDeleted before the failed save: ${JSON.stringify(answer)}`
      : text;
    const { store, page } = await setUpStore({
      commands: { delete_duplicate_gifs: rejectWith(error) },
    });
    const settled = await store.deleteDuplicateGifs(['b', 'a']).catch((e) => ({ rejected: e }));
    expect(settled).toEqual(answer ?? { rejected: text });
    expect(store.gifs.map((g) => g.id)).toEqual(left);
    expect(store.saveFailure).toBe(answer ? text : null);
    // The next save writes the library without what went to the Trash.
    await store.saveSnapshot();
    expect(lastSaved(page).gifs.map((g) => g.id)).toEqual(left);
    expect(store.saveFailure).toBeNull();
  });

  it('renames a folder and saves its display name', async () => {
    const { store, page } = await setUpStore({ commands: { rename_folder_display_name: null } });
    await store.renameFolderDisplayName('f1', 'Reactions');
    expect(page.argsOf('rename_folder_display_name')).toEqual({
      folderId: 'f1',
      newName: 'Reactions',
    });
    expect(store.indexedFolders[0].displayName).toBe('Reactions');
    expect(lastSaved(page).indexed_folders[0].display_name).toBe('Reactions');
  });

  it('drops the selection once the item leaves the shown list', async () => {
    const { store } = await setUpStore({
      snap: snapshot({ gifs: [wireItem('a'), wireItem('b', { title: 'dog' })] }),
    });
    store.selectGif(store.gifs[1]);
    expect(store.selectedGif.id).toBe('b');
    store.search('dog');
    await nextTick();
    expect(store.selectedGifId).toBe('b');
    store.search('cat');
    await nextTick();
    expect(store.selectedGifId).toBeNull();
  });

  it('shows the store items themselves, follows an edited item, and the sticker setting', async () => {
    const { store, page } = await setUpStore();
    store.search('filter:stickers');
    expect(store.filteredGifs).toEqual([]);
    expect(() => {
      store.gifs.find((g) => g.id === 'b').isSticker = true;
    }).toThrow(TypeError);
    await store.editGif('b', { isSticker: true });
    const item = store.gifs.find((g) => g.id === 'b');
    expect(store.filteredGifs).toHaveLength(1);
    expect(store.filteredGifs[0]).toBe(item);

    store.search('');
    page.answer('update_app_settings', null);
    await store.updateAppSettings({ hide_stickers_from_all: true });
    expect(store.filteredGifs.map((g) => g.id)).toEqual(['a']);
  });

  // The library filter relies on the list holding plain items; a proxy inside it would make the
  // filter track every field of every item.
  it.each([
    ['removeFolder', (s) => s.removeFolder('nope')],
    ['removeFolder of a folder', (s) => s.removeFolder('f1')],
    ['deleteDuplicateGifs', (s) => s.deleteDuplicateGifs(['a'])],
    [
      'importExternal',
      (s) =>
        s.importExternal({
          external_id: 'x',
          provider: 'giphy',
          title: '',
          gif_url: 'u',
          tags: [],
        }),
    ],
    ['copyToClipboard', (s) => s.copyToClipboard(s.gifs[1])],
  ])('keeps plain items in the list after %s', async (_name, act) => {
    const { store } = await setUpStore({
      snap: snapshot({
        gifs: [wireItem('a'), wireItem('b'), wireItem('c', { file_path: '/elsewhere/c.gif' })],
      }),
      commands: {
        delete_duplicate_gifs: { deleted_ids: ['a'], failed: [] },
        import_external_gif: wireItem('imp'),
        copy_to_clipboard: ({ item }) => item,
      },
    });
    await act(store);
    expect(toRaw(store.gifs).some(isProxy)).toBe(false);
    expect(store.gifs.length).toBeGreaterThan(0);
  });

  it('an edit puts a changed copy in place of the item: the list, the selection and the save follow', async () => {
    const { store, page } = await setUpStore();
    store.selectGif(store.gifs[1]);
    const before = store.gifs;
    const old = store.gifs[1];
    await store.updateGifTags('b', ['dogs']);
    expect(store.gifs).not.toBe(before);
    expect(store.gifs[1]).not.toBe(old);
    expect(old.tags).toEqual([]);
    expect(store.selectedGif.tags).toEqual(['dogs']);
    expect(lastSaved(page).gifs[1].tags).toEqual(['dogs']);

    await store.editGif('b', { isSticker: true });
    expect(store.gifs[1]).toMatchObject({ id: 'b', tags: ['dogs'], isSticker: true });
    expect(store.selectedGif.isSticker).toBe(true);
    expect(lastSaved(page).gifs[1].is_sticker).toBe(true);
    expect(page.invocations('save_snapshot')).toHaveLength(2);
    await store.editGif('nope', { isSticker: true });
    expect(page.invocations('save_snapshot')).toHaveLength(2);
    expect(toRaw(store.gifs).some(isProxy)).toBe(false);
  });

  it('a bulk tag edit normalises item by item in order, then writes every item at once and saves once', async () => {
    const { store, page } = await setUpStore({
      snap: snapshot({
        gifs: [wireItem('a', { tags: ['giphy'] }), wireItem('b'), wireItem('a', { tags: ['q'] })],
      }),
      commands: {
        normalize_tags: ({ tags }) =>
          tags.includes('bad') ? Promise.reject('Invalid') : tags.map((t) => t.trim()),
      },
    });
    const before = store.gifs;
    await store.updateManyGifTags([
      { id: 'b', tags: [' y', 'bad'] },
      { id: 'a', tags: ['x ', 'downloaded'] },
      { id: 'nope', tags: ['z'] },
    ]);
    expect(page.invocations('normalize_tags').map((c) => c.args.tags)).toEqual([
      [' y', 'bad'],
      ['x ', 'giphy'],
    ]);
    // The first item of an id only, as a single edit; a failed normalisation keeps the given tags.
    expect(store.gifs.map((g) => g.tags)).toEqual([['x', 'giphy'], [' y', 'bad'], ['q']]);
    expect(before.map((g) => g.tags)).toEqual([['giphy'], [], ['q']]);
    expect(page.invocations('save_snapshot')).toHaveLength(1);
    expect(lastSaved(page).gifs.map((g) => g.tags)).toEqual([['x', 'giphy'], [' y', 'bad'], ['q']]);
  });

  it('the view mode setter changes the current view and saves', async () => {
    const { store, page } = await setUpStore({
      snap: snapshot({
        view_preferences: { __library_default: { view_mode: 'grid', list_columns: [] } },
      }),
    });
    store.viewMode = 'list';
    store.listViewVisibleColumnKeys = ['name', 'size'];
    await page.flush();
    expect(store.viewMode).toBe('list');
    const saved = lastSaved(page);
    expect(saved.view_mode).toBe('list');
    expect(saved.view_preferences.All).toEqual({
      view_mode: 'list',
      list_columns: ['name', 'size'],
    });
    expect(saved.view_preferences.__library_default.view_mode).toBe('grid');
  });
});

describe('update checks', () => {
  it('installs a found update at start-up in automatic mode and tells the user', async () => {
    const { store, page, spies } = await setUpStore({
      snap: snapshot({ settings: { update_mode: 'Automatic' } }),
      commands: {
        check_for_updates: { version: '2.0.0', releaseNotes: null },
        install_update: null,
      },
    });
    await store.runStartupUpdateCheck();
    expect(store.updateAvailable).toBe('2.0.0');
    expect(page.invocations('install_update')).toHaveLength(1);
    expect(spies.notify.mock.calls.map(([r]) => [r.type, r.title, r.message])).toEqual([
      [
        'success',
        'settings.notifications.updateFoundTitle',
        'settings.notifications.updateFoundMessage {"version":"2.0.0"}',
      ],
      [
        'success',
        'settings.notifications.updateInstalledTitle',
        'settings.notifications.updateInstalledMessage',
      ],
    ]);
  });

  it('reports a failed automatic installation and admits one check at a time', async () => {
    const { store, page, spies } = await setUpStore({
      snap: snapshot({ settings: { update_mode: 'Automatic' } }),
      commands: {
        check_for_updates: { version: '2.0.0' },
        install_update: rejectWith('No update available'),
      },
    });
    await Promise.all([store.runStartupUpdateCheck(), store.refreshUpdateAvailability()]);
    expect(page.invocations('check_for_updates')).toHaveLength(1);
    expect(spies.error).toHaveBeenCalledWith(
      'Failed to install update automatically on startup:',
      'No update available',
    );
    expect(spies.notify.mock.calls.at(-1)[0]).toMatchObject({
      type: 'error',
      title: 'settings.notifications.automaticUpdateFailedTitle',
      message: 'Failed to install update automatically',
    });
  });
});
