import { describe, expect, it } from 'vitest';
import { captured, lastSaved, setUpStore, snapshot, wireFolder, wireItem } from './storeFixture.js';

const progress = (current, total, file = null) => ({
  current_count: current,
  total_count: total,
  current_folder: '',
  current_file: file,
});
const indexedCopy = (item) => ({
  ...item,
  indexed: true,
  width: 320,
  height: 240,
  preview_path: `/p/${item.id}.png`,
});

describe('indexing events', () => {
  it('subscribes before the command, follows progress, and ends the display at the first completion', async () => {
    const { store, page, spies } = await setUpStore({
      snap: snapshot({
        gifs: [wireItem('a', { indexed: false }), wireItem('b', { indexed: false })],
      }),
    });
    const run = page.hold('index_unindexed_files');
    const done = store.indexUnindexedFiles();
    const sent = await run.called;
    const kinds = page.calls.map((c) => `${c.kind}:${c.name}`);
    expect(kinds.slice(-3)).toEqual([
      'listen:indexing_progress',
      'listen:indexing_complete',
      'invoke:index_unindexed_files',
    ]);
    expect(sent.items.map((i) => i.id)).toEqual(['a', 'b']);
    expect([store.isIndexing, store.indexingMode]).toEqual([true, 'index']);

    page.emit('indexing_progress', progress(1, 2, '/lib/a.gif'));
    expect(store.indexingProgress).toEqual({
      currentCount: 1,
      totalCount: 2,
      currentFolder: '',
      currentFile: '/lib/a.gif',
    });
    page.emit('indexing_complete', {
      current_count: 2,
      total_count: 2,
      current_folder: '',
      current_file: null,
    });
    expect(store.isIndexing).toBe(false);
    expect(store.indexingProgress).toMatchObject({ currentCount: 2, totalCount: 2 });
    expect(page.listenerCount('indexing_progress') + page.listenerCount('indexing_complete')).toBe(
      0,
    );
    page.emit('indexing_progress', progress(1, 5));
    expect(store.isIndexing).toBe(false);

    run.resolve(sent.items.map(indexedCopy));
    await done;
    expect(store.gifs.every((g) => g.indexed && g.width === 320)).toBe(true);
    expect(lastSaved(page).gifs[0].preview_path).toBe('/p/a.png');
    expect(captured(spies, 'library_index_completed')).toEqual([
      {
        operation: 'index_unindexed_files',
        folder_count: 1,
        gif_count: 2,
        added_count: 0,
        updated_count: 2,
      },
    ]);
  });

  it('keeps tag edits, deletions and imports made while a run works', async () => {
    const imported = wireItem('imp', {
      tags: ['giphy', 'downloaded'],
      file_path: '/imports/imp.gif',
    });
    const { store, page } = await setUpStore({
      snap: snapshot({
        gifs: [
          wireItem('a', { indexed: false, tags: ['old'] }),
          wireItem('b', { indexed: false }),
          wireItem('c'),
        ],
      }),
      commands: {
        delete_duplicate_gifs: ({ ids }) => ({ deleted_ids: ids, failed: [] }),
        import_external_gif: imported,
      },
    });
    const run = page.hold('index_unindexed_files');
    const done = store.indexUnindexedFiles();
    const sent = await run.called;

    await store.updateGifTags('a', ['new']);
    await store.deleteDuplicateGifs(['b']);
    await store.importExternal({
      external_id: 'x',
      provider: 'giphy',
      title: 't',
      gif_url: 'u',
      tags: [],
    });

    run.resolve(sent.items.map((i) => (i.indexed ? i : indexedCopy(i))));
    await done;
    expect(store.gifs.map((g) => g.id)).toEqual(['imp', 'a', 'c']);
    expect(store.gifs[1]).toMatchObject({ tags: ['new'], indexed: true, width: 320 });
    expect(lastSaved(page).gifs.map((g) => [g.id, g.tags])).toEqual([
      ['imp', ['giphy', 'downloaded']],
      ['a', ['new']],
      ['c', []],
    ]);
  });

  it('an older run ending does not end a newer run started after its first completion', async () => {
    const { store, page } = await setUpStore({
      snap: snapshot({ gifs: [wireItem('a', { indexed: false })] }),
      commands: { index_unindexed_files: ({ items }) => items.map(indexedCopy) },
    });
    const sync = page.hold('index_new_gifs_only');
    const first = store.syncIndexIfNewGifs();
    await sync.called;
    page.emit('indexing_complete', progress(0, 0));
    const second = page.hold('index_unindexed_files');
    const next = store.indexUnindexedFiles();
    const sent = await second.called;

    sync.resolve({ items: [], changes: { added: [], removed: [], moved: [], updated: [] } });
    await expect(first).resolves.toBe(0);
    expect([store.isIndexing, store.indexingMode]).toEqual([true, 'index']);
    expect(page.listenerCount('indexing_complete')).toBe(1);
    page.emit('indexing_progress', progress(1, 1, '/lib/a.gif'));
    expect(store.indexingProgress.currentCount).toBe(1);

    second.resolve(sent.items.map(indexedCopy));
    await next;
    expect(store.isIndexing).toBe(false);
  });

  it('fails a run whose events cannot be followed, leaving no listener behind', async () => {
    const { store, page } = await setUpStore({
      snap: snapshot({ gifs: [wireItem('a', { indexed: false })] }),
    });
    const listen = globalThis.__PEL__.listen;
    globalThis.__PEL__.listen = (event, cb) =>
      event === 'indexing_complete' ? Promise.reject('Not allowed: listen') : listen(event, cb);
    await expect(store.indexUnindexedFiles()).rejects.toBe('Not allowed: listen');
    expect(page.listenerCount('indexing_progress')).toBe(0);
    expect(page.invocations('index_unindexed_files')).toHaveLength(0);
    expect(store.isIndexing).toBe(false);
  });

  it('admits one run at a time and starts none without work', async () => {
    const { store, page } = await setUpStore({
      snap: snapshot({ gifs: [wireItem('a', { indexed: false })] }),
    });
    const held = page.hold('index_unindexed_files');
    const running = store.indexUnindexedFiles();
    await held.called;
    await expect(store.syncIndexIfNewGifs()).resolves.toBe(0);
    await store.scanNewFolders([store.indexedFolders[0]]);
    expect(page.invocations('index_new_gifs_only')).toHaveLength(0);
    expect(page.invocations('scan_new_folders')).toHaveLength(0);
    held.resolve([indexedCopy(wireItem('a'))]);
    await running;

    const before = page.calls.length;
    await store.indexUnindexedFiles();
    expect(page.calls.length).toBe(before);
  });
});

describe('indexing actions', () => {
  it('syncIndexIfNewGifs that finds nothing answers 0, keeps the items, saves and captures nothing', async () => {
    const { store, page, spies } = await setUpStore({
      commands: {
        index_new_gifs_only: {
          items: [],
          changes: { added: [], removed: [], moved: [], updated: [] },
        },
      },
    });
    await expect(store.syncIndexIfNewGifs()).resolves.toBe(0);
    expect(store.gifs.map((g) => g.id)).toEqual(['a', 'b']);
    expect(page.invocations('save_snapshot')).toHaveLength(0);
    expect(page.invocations('update_folder_scan_timestamps')).toHaveLength(0);
    expect(spies.captureEvent).not.toHaveBeenCalled();
  });

  it('syncIndexIfNewGifs takes new files, stamps every folder and saves', async () => {
    const added = wireItem('n', { file_path: '/lib2/n.gif' });
    const { store, page, spies } = await setUpStore({
      snap: snapshot({ indexed_folders: [wireFolder('f1', '/lib'), wireFolder('f2', '/lib2')] }),
      commands: {
        index_new_gifs_only: ({ existingItems }) => ({
          items: [...existingItems, added],
          changes: { added: [added], removed: [], moved: [], updated: [] },
        }),
      },
    });
    const before = [...store.gifs];
    await expect(store.syncIndexIfNewGifs()).resolves.toBe(1);
    // The items the run gave back as they were stay the page's own.
    expect(store.gifs[0]).toBe(before[0]);
    expect(store.gifs[1]).toBe(before[1]);
    expect(store.indexingMode).toBe('sync');
    expect(page.argsOf('index_new_gifs_only').folders.map((f) => f.id)).toEqual(['f1', 'f2']);
    expect(page.argsOf('update_folder_scan_timestamps')).toEqual({ folderIds: ['f1', 'f2'] });
    expect(
      store.indexedFolders.every((f) =>
        /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/.test(f.lastScan),
      ),
    ).toBe(true);
    expect(lastSaved(page).gifs.map((g) => g.id)).toEqual(['a', 'b', 'n']);
    expect(lastSaved(page).indexed_folders[0].last_scan).toBe(store.indexedFolders[0].lastScan);
    expect(captured(spies, 'library_index_completed')[0]).toMatchObject({
      operation: 'index_new_gifs_only',
      added_count: 1,
    });
  });

  it('syncIndexIfNewGifs takes a file renamed under the library at its new path and counts it as no new GIF', async () => {
    const { store } = await setUpStore({
      snap: snapshot({ gifs: [wireItem('a', { tags: ['kept'] }), wireItem('b')] }),
      commands: {
        index_new_gifs_only: ({ existingItems }) => {
          const renamed = { ...existingItems[0], file_path: '/lib/z.gif', file_name: 'z.gif' };
          return {
            items: [renamed, existingItems[1]],
            changes: {
              added: [renamed],
              removed: [],
              moved: [{ id: 'a', from_path: '/lib/a.gif', to_path: '/lib/z.gif' }],
              updated: [renamed],
            },
          };
        },
      },
    });
    await expect(store.syncIndexIfNewGifs()).resolves.toBe(0);
    expect(store.gifs.map((g) => [g.id, g.filePath, g.tags])).toEqual([
      ['a', '/lib/z.gif', ['kept']],
      ['b', '/lib/b.gif', []],
    ]);
  });

  it('scanNewFolders indexes what it found and reports it', async () => {
    const found = [wireItem('n1', { indexed: false }), wireItem('n2', { indexed: false })];
    const { store, page, spies } = await setUpStore({
      commands: {
        scan_new_folders: ({ existingItems }) => ({
          items: [...existingItems, ...found],
          changes: { added: found, removed: [], moved: [], updated: [] },
        }),
        index_unindexed_files: ({ items }) => items.map(indexedCopy),
      },
    });
    const folder = {
      id: 'f2',
      path: '/new',
      dateAdded: '2024-01-01T00:00:00Z',
      lastScan: null,
      error: null,
    };
    store.indexedFolders.push(folder);
    await store.scanNewFolders([folder]);
    expect(page.argsOf('scan_new_folders').newFolders).toEqual([
      { id: 'f2', path: '/new', date_added: '2024-01-01T00:00:00Z', last_scan: null, error: null },
    ]);
    expect(page.argsOf('update_folder_scan_timestamps')).toEqual({ folderIds: ['f2'] });
    expect(store.gifs.map((g) => [g.id, g.indexed])).toEqual([
      ['a', true],
      ['b', true],
      ['n1', true],
      ['n2', true],
    ]);
    expect(spies.notify.mock.calls.map(([r]) => [r.title, r.message ?? null])).toEqual([
      ['Indexing new GIFs', 'Generating previews and metadata...'],
      ['Indexing complete', 'Indexed 2 GIFs'],
      ['New GIFs indexed', 'Found 2 new GIFs'],
    ]);
    expect(captured(spies, 'library_index_completed')).toEqual([
      {
        operation: 'scan_new_folders',
        folder_count: 1,
        gif_count: 4,
        added_count: 2,
        updated_count: 0,
        unindexed_count: 2,
      },
    ]);
  });

  it('scanNewFolders takes only files the library does not hold yet, each once', async () => {
    // The new folder lies around the library folder /lib: its scan lists /lib's files again.
    const found = [
      wireItem('again-a', { file_path: '/lib/a.gif', indexed: false }),
      wireItem('new-c', { file_path: '/lib/sub/c.gif' }),
      wireItem('again-c', { file_path: '/lib/sub/c.gif' }),
    ];
    const { store, page, spies } = await setUpStore({
      commands: {
        scan_new_folders: ({ existingItems }) => ({
          items: [...existingItems, ...found],
          changes: { added: found, removed: [], moved: [], updated: [] },
        }),
      },
    });
    const folder = { id: 'f0', path: '/', dateAdded: '', lastScan: null, error: null };
    store.indexedFolders.push(folder);
    await store.scanNewFolders([folder]);
    expect(store.gifs.map((g) => [g.id, g.filePath])).toEqual([
      ['a', '/lib/a.gif'],
      ['b', '/lib/b.gif'],
      ['new-c', '/lib/sub/c.gif'],
    ]);
    expect(lastSaved(page).gifs.map((g) => g.id)).toEqual(['a', 'b', 'new-c']);
    expect(page.invocations('index_unindexed_files')).toHaveLength(0);
    expect(spies.notify.mock.calls.map(([r]) => r.message)).toEqual(['Found 1 new GIF']);
    expect(captured(spies, 'library_index_completed')[0]).toMatchObject({ added_count: 1 });
  });

  it('scanNewFolders that finds nothing shows nothing but still reports', async () => {
    const { store, spies } = await setUpStore({
      commands: {
        scan_new_folders: ({ existingItems }) => ({ items: existingItems, changes: { added: [] } }),
      },
    });
    await store.scanNewFolders([store.indexedFolders[0]]);
    expect(spies.notify).not.toHaveBeenCalled();
    expect(captured(spies, 'library_index_completed')[0]).toMatchObject({
      added_count: 0,
      unindexed_count: 0,
    });
  });

  it('a full re-index keeps tags and counts by path, including edits made meanwhile; gone files disappear', async () => {
    const { store, page, spies } = await setUpStore({
      snap: snapshot({
        gifs: [wireItem('a', { tags: ['keep'], usage_count: 4 }), wireItem('gone')],
      }),
      commands: { index_unindexed_files: ({ items }) => items },
    });
    const run = page.hold('reindex_all_folders');
    const done = store.reindexAllFolders();
    await run.called;
    // The edit is taken at once; its save waits for the re-index, which changes the library.
    const editing = store.updateGifTags('a', ['keep', 'edited']);
    await page.flush();
    expect(store.gifs[0].tags).toEqual(['keep', 'edited']);
    expect(page.invocations('save_snapshot')).toHaveLength(0);
    run.resolve([
      wireItem('fresh-a', { file_path: '/lib/a.gif', indexed: false }),
      wireItem('fresh-new', { file_path: '/lib/new.gif', indexed: false }),
    ]);
    await Promise.all([done, editing]);
    expect(store.gifs.map((g) => [g.id, g.tags, g.usageCount])).toEqual([
      ['fresh-a', ['keep', 'edited'], 4],
      ['fresh-new', [], 0],
    ]);
    expect(lastSaved(page).gifs).toHaveLength(2);
    expect(spies.notify).toHaveBeenCalledWith({
      type: 'success',
      title: 'Reindex Complete',
      message: 'Found 2 GIFs',
      duration: 4000,
    });
    expect(store.indexingProgress).toEqual({
      currentCount: 0,
      totalCount: 0,
      currentFolder: '',
      currentFile: null,
    });
  });

  it('a full re-index names the folders it could not read in its toast', async () => {
    const { store, spies } = await setUpStore({
      snap: snapshot({
        indexed_folders: [
          wireFolder('f1', '/lib', { error: 'Permission denied' }),
          wireFolder('f2', '/fine'),
        ],
      }),
      commands: { reindex_all_folders: [wireItem('a'), wireItem('b')] },
    });
    await store.reindexAllFolders();
    expect(spies.notify).toHaveBeenCalledWith({
      type: 'success',
      title: 'Reindex Complete',
      message: 'Found 2 GIFs. 1 folder could not be read: /lib',
      duration: 4000,
    });
  });

  it('a full re-index fills metadata and previews right after, as the start-up does', async () => {
    const { store, page } = await setUpStore({
      commands: {
        reindex_all_folders: [
          wireItem('fresh-a', { file_path: '/lib/a.gif', indexed: false }),
          wireItem('fresh-b', { file_path: '/lib/b.gif', indexed: false }),
        ],
        index_unindexed_files: ({ items }) => items.map(indexedCopy),
      },
    });
    await store.reindexAllFolders();
    expect(page.calls.filter((c) => c.kind === 'invoke').map((c) => c.name)).toEqual([
      'load_snapshot',
      'reindex_all_folders',
      'save_snapshot',
      'index_unindexed_files',
      'save_snapshot',
    ]);
    expect(page.argsOf('index_unindexed_files').items.map((i) => i.id)).toEqual([
      'fresh-a',
      'fresh-b',
    ]);
    expect(lastSaved(page).gifs.map((g) => [g.id, g.indexed, g.preview_path])).toEqual([
      ['fresh-a', true, '/p/fresh-a.png'],
      ['fresh-b', true, '/p/fresh-b.png'],
    ]);
    expect(store.isIndexing).toBe(false);
  });

  it('a full re-index saves the folders with the scan time the command has just set', async () => {
    const { store, page } = await setUpStore({
      snap: snapshot({
        indexed_folders: [
          wireFolder('f1', '/lib', { last_scan: '2020-01-01T00:00:00Z' }),
          wireFolder('f2', '/lib2'),
        ],
      }),
      commands: { reindex_all_folders: [wireItem('fresh-a', { file_path: '/lib/a.gif' })] },
    });
    const started = Date.now();
    await store.reindexAllFolders();
    const saved = page.invocations('save_snapshot')[0].args.snapshot.indexed_folders;
    for (const folder of saved) {
      expect(folder.last_scan).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
      expect(Date.parse(folder.last_scan)).toBeGreaterThanOrEqual(started);
    }
    expect(store.indexedFolders.map((f) => f.lastScan)).toEqual(saved.map((f) => f.last_scan));
  });

  // The native side records a folder it could not read, tells the page (which reloads) and only
  // then answers; that folder keeps its scan time, whether its error is new or already known.
  it.each([
    ['Refresh, a folder it has just found unreadable', 'sync', null],
    ['Refresh, a folder known to be unreadable', 'sync', 'Permission denied'],
    ['the full re-index, a folder it has just found unreadable', 'reindex', null],
    ['the full re-index, a folder known to be unreadable', 'reindex', 'Permission denied'],
  ])('%s keeps its scan time', async (_, run, knownError) => {
    const old = '2020-01-01T00:00:00Z';
    const folders = (error, readScan = old) => [
      wireFolder('f1', '/lib', { last_scan: readScan }),
      wireFolder('f2', '/lib2', { last_scan: old, error }),
    ];
    const added = wireItem('n', { file_path: '/lib/n.gif' });
    const { store, page } = await setUpStore({
      snap: snapshot({ indexed_folders: folders(knownError) }),
    });
    const reported = (answer, readScan) => (args) => {
      if (!knownError) {
        page.answer('load_snapshot', {
          ...snapshot({ indexed_folders: folders('Permission denied', readScan) }),
          gifs: [wireItem('a'), wireItem('b'), added],
        });
        page.emit('snapshot_updated', { reason: 'folder_errors' });
      }
      return answer(args);
    };
    const started = Date.now();
    if (run === 'sync') {
      page.answer(
        'index_new_gifs_only',
        reported(({ existingItems }) => ({
          items: [...existingItems, added],
          changes: { added: [added], removed: [], moved: [], updated: [] },
        })),
      );
      await store.syncIndexIfNewGifs();
      expect(page.argsOf('update_folder_scan_timestamps')).toEqual({ folderIds: ['f1'] });
    } else {
      page.answer(
        'reindex_all_folders',
        reported(() => [wireItem('a'), wireItem('b'), added], new Date().toISOString()),
      );
      page.answer('index_unindexed_files', ({ items }) => items);
      await store.reindexAllFolders();
    }
    await page.flush();
    for (const kept of [store.indexedFolders, lastSaved(page).indexed_folders]) {
      const [read, unread] = kept.map((f) => f.lastScan ?? f.last_scan);
      expect(Date.parse(read)).toBeGreaterThanOrEqual(started - 1000);
      expect(unread).toBe(old);
    }
    expect(store.indexedFolders[1].error).toBe('Permission denied');
  });

  it('a full re-index without folders rejects before any command', async () => {
    const { store, page } = await setUpStore({ snap: snapshot({ indexed_folders: [] }) });
    await expect(store.reindexAllFolders()).rejects.toThrow('No folders to reindex');
    expect(page.invocations('reindex_all_folders')).toHaveLength(0);
    expect(store.isIndexing).toBe(false);
  });

  it('reindexDerivedData sends the chosen parts, keeps tags by path and names the parts', async () => {
    const { store, page, spies } = await setUpStore({
      load: false,
      snap: snapshot({ gifs: [wireItem('a', { tags: ['t'] })] }),
      commands: {
        reindex_gif_derived_data: [
          wireItem('a', { tags: [], has_transparency: true, preview_path: '/p/a2.png' }),
        ],
      },
    });
    await store.reindexDerivedData({ previewImages: false, stickerSuggestions: false });
    expect(page.calls).toHaveLength(0);

    await store.loadSnapshot();
    await store.reindexDerivedData({ previewImages: true, stickerSuggestions: true });
    expect(page.argsOf('reindex_gif_derived_data')).toEqual({
      options: { preview_images: true, sticker_suggestions: true },
    });
    expect(store.gifs[0]).toMatchObject({
      tags: ['t'],
      hasTransparency: true,
      previewPath: '/p/a2.png',
    });
    expect(spies.notify.mock.calls.at(-1)[0]).toEqual({
      type: 'success',
      title: 'Reindex Complete',
      message: 'Updated preview images and sticker suggestions',
      duration: 3500,
    });
    expect(captured(spies, 'library_index_completed')[0]).toMatchObject({
      operation: 'reindex_derived_data',
      preview_images: true,
      sticker_suggestions: true,
    });
  });

  it('addAllIndexedStickers marks transparent items and answers the count', async () => {
    const { store, page, spies } = await setUpStore({
      snap: snapshot({
        gifs: [
          wireItem('t', { has_transparency: true }),
          wireItem('o', { has_transparency: false }),
        ],
      }),
      commands: { add_all_indexed_stickers: 1 },
    });
    await expect(store.addAllIndexedStickers()).resolves.toBe(1);
    expect(store.gifs.map((g) => g.isSticker)).toEqual([true, false]);
    expect(lastSaved(page).gifs[0].is_sticker).toBe(true);
    expect(captured(spies, 'library_index_completed')).toEqual([
      { operation: 'add_all_indexed_stickers', gif_count: 2, added_count: 1 },
    ]);
  });

  it('a failed scan-time update is written and the action goes on', async () => {
    const { store, page, spies } = await setUpStore({
      commands: {
        update_folder_scan_timestamps: () => Promise.reject('Invalid folder ID: x'),
        scan_new_folders: ({ existingItems }) => ({ items: existingItems, changes: { added: [] } }),
      },
    });
    await store.scanNewFolders([store.indexedFolders[0]]);
    expect(spies.error).toHaveBeenCalledWith(
      'Failed to update folder scan timestamps:',
      'Invalid folder ID: x',
    );
    expect(store.indexedFolders[0].lastScan).toBeNull();
    expect(page.invocations('save_snapshot')).toHaveLength(1);
  });
});
