import { describe, expect, it, vi } from 'vitest';
import { rejectWith } from '../../test/pageDouble.js';
import { isGiphyRateLimitError } from '../gif.js';
import { captured, lastSaved, setUpStore, snapshot, wireItem } from './storeFixture.js';

const result = (ids, next = null) => ({
  items: ids.map((id) => ({
    external_id: id,
    provider: 'giphy',
    title: id,
    gif_url: `https://g/${id}.gif`,
    tags: [],
  })),
  query: '',
  provider: 'giphy',
  total_count: null,
  next_page_token: next,
});

describe('rate limit', () => {
  it.each([
    ['Giphy API error (429 Too Many Requests): slow down', true],
    ['Giphy API error (429)', true],
    ['failed: GIPHY API ERROR (429 too many requests)', true],
    [new Error('Giphy API error (429)'), true],
    ['Giphy API error (500 Internal Server Error)', false],
    ['Giphy API error (4290)', false],
    ['HTTP 429', false],
  ])('%s → %s', (error, expected) => {
    expect(isGiphyRateLimitError(error)).toBe(expected);
  });

  it.each([
    ['no key of the user', null, 'Giphy API error (429 Too Many Requests)', true],
    ['a blank key', '  ', 'Giphy API error (429)', true],
    ['a key of the user', 'mine', 'Giphy API error (429)', false],
    ['another failure', null, 'Giphy API error (500 Internal Server Error)', false],
  ])('with %s', async (_name, key, text, flagged) => {
    const { store, spies } = await setUpStore({
      snap: snapshot({ settings: { giphy_api_key: key } }),
      commands: { search_external_provider: rejectWith(text) },
    });
    store.externalResults = [{ external_id: 'kept' }];
    await expect(store.searchExternal('cats')).resolves.toBeUndefined();
    expect(store.externalError).toBe(text);
    expect(store.giphyDefaultKeyRateLimited).toBe(flagged);
    expect(store.externalResults).toEqual([{ external_id: 'kept' }]);
    expect(store.externalLoading).toBe(false);
    expect(spies.error).toHaveBeenCalledWith('Failed external search:', text);
    expect(spies.captureRendererError).toHaveBeenCalledWith('store_search_external', text, {
      mode: 'search',
      content_type: 'gifs',
    });
  });
});

describe('pages of results', () => {
  it('searches, then loads more with the token and appends', async () => {
    const { store, page, spies } = await setUpStore({
      commands: {
        search_external_provider: ({ pageToken }) =>
          pageToken ? result(['c'], null) : result(['a', 'b'], '25'),
      },
    });
    store.setExternalContentType('stickers');
    await store.searchExternal('  cats ');
    expect(page.argsOf('search_external_provider')).toEqual({
      provider: 'giphy',
      query: '  cats ',
      limit: 25,
      pageToken: null,
      contentType: 'stickers',
    });
    expect([store.externalMode, store.externalQuery, store.externalNextPageToken]).toEqual([
      'search',
      '  cats ',
      '25',
    ]);
    await store.loadMoreExternal();
    expect(page.argsOf('search_external_provider').pageToken).toBe('25');
    expect(store.visibleExternalResults.map((r) => r.external_id)).toEqual(['a', 'b', 'c']);
    expect(store.externalNextPageToken).toBeNull();
    await store.loadMoreExternal();
    expect(page.invocations('search_external_provider')).toHaveLength(2);
    expect(captured(spies, 'external_search_completed')).toEqual([
      {
        mode: 'search',
        provider: 'giphy',
        content_type: 'stickers',
        query_length: 4,
        result_count: 2,
        result_count_bucket: '2_5',
        zero_results: false,
        appended: false,
        next_page_available: true,
      },
      {
        mode: 'search',
        provider: 'giphy',
        content_type: 'stickers',
        query_length: 4,
        result_count: 1,
        result_count_bucket: '1',
        zero_results: false,
        appended: true,
        next_page_available: false,
      },
    ]);
  });

  it('loads no more while a request is under way', async () => {
    const { store, page } = await setUpStore({
      commands: { get_trending_gifs: result(['a'], '50') },
    });
    await store.loadExternalTrending();
    const held = page.hold('get_trending_gifs');
    const more = store.loadMoreExternal();
    await held.called;
    await store.loadMoreExternal();
    expect(page.invocations('get_trending_gifs')).toHaveLength(2);
    held.resolve(result(['b']));
    await more;
    expect(store.externalResults.map((r) => r.external_id)).toEqual(['a', 'b']);
  });

  it('starts two consecutive trending loads of one content type at different offsets, "0" as no token', async () => {
    const { store, page } = await setUpStore({ commands: { get_trending_gifs: result([]) } });
    vi.spyOn(Math, 'random').mockReturnValue(0);
    await store.loadExternalTrending();
    await store.loadExternalTrending();
    store.setExternalContentType('stickers');
    await store.loadExternalTrending();
    Math.random.mockRestore();
    for (let i = 0; i < 20; i += 1) await store.loadExternalTrending();
    const tokens = page
      .invocations('get_trending_gifs')
      .map((c) => [c.args.contentType, c.args.pageToken]);
    expect(tokens.slice(0, 3)).toEqual([
      ['gifs', null],
      ['gifs', '25'],
      ['stickers', null],
    ]);
    for (let i = 3; i < tokens.length; i += 1) expect(tokens[i][1]).not.toBe(tokens[i - 1][1]);
    expect(new Set(tokens.map(([, t]) => t))).toEqual(new Set([null, '25', '50', '75']));
  });

  it('shows only the answer of the latest request', async () => {
    const { store, page } = await setUpStore();
    const slow = page.hold('search_external_provider');
    const fast = page.hold('search_external_provider');
    const first = store.searchExternal('old');
    const second = store.searchExternal('new');
    fast.resolve(result(['new-1'], 'n'));
    await second;
    expect(store.externalLoading).toBe(false);
    slow.reject('Giphy API error (429)');
    await first;
    expect(store.externalResults.map((r) => r.external_id)).toEqual(['new-1']);
    expect([
      store.externalError,
      store.giphyDefaultKeyRateLimited,
      store.externalNextPageToken,
    ]).toEqual([null, false, 'n']);

    const late = page.hold('get_trending_gifs');
    const trending = store.loadExternalTrending();
    await late.called;
    expect(store.externalLoading).toBe(true);
    page.answer('search_external_provider', result(['newest']));
    await store.searchExternal('newest');
    late.resolve(result(['stale']));
    await trending;
    expect(store.externalResults.map((r) => r.external_id)).toEqual(['newest']);
    expect(store.externalMode).toBe('search');
  });
});

describe('import and copy', () => {
  const external = {
    external_id: 'x1',
    provider: 'giphy',
    title: 'wave',
    gif_url: 'https://g/x1.gif',
    tags: [],
  };

  it('imports to the front or in place, saves, and highlights the imports for 1800 ms after the last', async () => {
    vi.useFakeTimers();
    try {
      const imported = wireItem('imp', { tags: ['wave', 'giphy', 'downloaded'] });
      const { store, page, spies } = await setUpStore({
        commands: { import_external_gif: imported },
      });
      const item = await store.importExternal(external, true);
      expect(item).toMatchObject({ id: 'imp', tags: ['wave', 'giphy', 'downloaded'] });
      expect(page.argsOf('import_external_gif')).toEqual({
        item: external,
        copyAfterImport: true,
        contentType: 'gifs',
      });
      expect(store.gifs.map((g) => g.id)).toEqual(['imp', 'a', 'b']);
      expect(lastSaved(page).gifs[0].id).toBe('imp');
      expect(store.highlightedTag).toBe('external:downloaded');

      await vi.advanceTimersByTimeAsync(1000);
      await store.importExternal(external);
      expect(store.gifs.map((g) => g.id)).toEqual(['imp', 'a', 'b']);
      await vi.advanceTimersByTimeAsync(1700);
      expect(store.highlightedTag).toBe('external:downloaded');
      await vi.advanceTimersByTimeAsync(100);
      expect(store.highlightedTag).toBeNull();
      expect(captured(spies, 'external_gif_imported')[0]).toEqual({
        provider: 'giphy',
        content_type: 'gifs',
        copy_after_import: true,
        tag_count: 3,
      });
    } finally {
      vi.useRealTimers();
    }
  });

  it('copies a result and reports it; failures reject without a console line', async () => {
    const { store, page, spies } = await setUpStore({
      commands: { copy_external_to_clipboard: null },
    });
    store.setExternalContentType('stickers');
    await store.copyExternal(external);
    expect(page.argsOf('copy_external_to_clipboard')).toEqual({ item: external });
    expect(captured(spies, 'gif_copied')).toEqual([
      { source: 'external', provider: 'giphy', content_type: 'stickers', batch_size: 1 },
    ]);

    page.answer('copy_external_to_clipboard', rejectWith('Failed to download GIF: 404'));
    page.answer('import_external_gif', rejectWith('Failed to save imported GIF'));
    await expect(store.copyExternal(external)).rejects.toBe('Failed to download GIF: 404');
    await expect(store.importExternal(external)).rejects.toBe('Failed to save imported GIF');
    expect(spies.error).not.toHaveBeenCalled();
  });
});
