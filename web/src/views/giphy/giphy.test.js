import { mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '../../i18n/index.js';
import { installPageDouble, rejectWith } from '../../test/pageDouble.js';
import { useGifStore } from '../../stores/gif.js';
import ExternalGifGrid from './ExternalGifGrid.vue';
import ExternalGifView from './ExternalGifView.vue';
import { createExternalGifActions } from './externalGifActions.js';
import { isWebAddress, openExternalLink } from './openExternalLink.js';

const result = (id, extra = {}) => ({
  external_id: id,
  provider: 'giphy',
  title: `Cat ${id}`,
  gif_url: `https://media.example/${id}.gif`,
  preview_url: `https://media.example/${id}-still.gif`,
  source_url: `https://giphy.example/${id}`,
  width: 200,
  height: 100,
  tags: [],
  ...extra,
});
const page = (items, next = null) => ({
  items,
  query: '',
  provider: 'giphy',
  total_count: null,
  next_page_token: next,
});
const plugins = () => ({ global: { plugins: [i18n], directives: { os: {} } } });

let double;
afterEach(() => double?.uninstall());

describe('ExternalGifGrid', () => {
  const grid = (props) => mount(ExternalGifGrid, { props, ...plugins() });

  it.each([
    [
      'loading wins over an error',
      { loading: true, error: 'x', items: [result('a')] },
      'Loading external GIFs…',
    ],
    [
      'error replaces the cards',
      { error: 'GIPHY require API Key. Open settings to create one.', items: [result('a')] },
      'GIPHY require API Key. Open settings to create one.',
    ],
    ['empty without the call to action', { items: [] }, 'No external GIFs yet.'],
  ])('%s', (_name, props, text) => {
    const wrapper = grid({ showLoadMore: true, ...props });
    expect(wrapper.get('.external-grid__message').text()).toBe(text);
    expect(wrapper.find('.external-card').exists()).toBe(false);
    // The row stays below the loading text and the error, so paging can go on after a failure.
    expect(wrapper.find('.external-grid__load-more').exists()).toBe(true);
  });

  it('shows the still, the animation on hover, the GIF when there is no still; marks the selection', async () => {
    const wrapper = grid({
      items: [result('a'), result('b', { preview_url: null, title: '' })],
      selectedKey: 'giphy:b',
    });
    const [a, b] = wrapper.findAll('.external-card');
    expect(a.get('img').attributes('src')).toBe('https://media.example/a-still.gif');
    expect(b.get('img').attributes('src')).toBe('https://media.example/b.gif');
    expect(b.get('img').attributes('alt')).toBe('External GIF');
    expect(b.get('.external-card__title').text()).toBe('Untitled GIF');
    expect(b.classes()).toContain('is-selected');
    await a.trigger('mouseenter');
    expect(a.get('img').attributes('src')).toBe('https://media.example/a.gif');
    await a.trigger('mouseleave');
    expect(a.get('img').attributes('src')).toBe('https://media.example/a-still.gif');
  });

  it('raises select on a click and import from its button without selecting', async () => {
    const wrapper = grid({ items: [result('a')], showEmptySearchCta: true });
    await wrapper.get('.external-card__import').trigger('click');
    expect(wrapper.emitted('import')[0][0].external_id).toBe('a');
    expect(wrapper.emitted('select')).toBeUndefined();
    await wrapper.get('.external-card').trigger('click');
    expect(wrapper.emitted('select')).toHaveLength(1);
    expect(wrapper.find('.external-grid__load-more').exists()).toBe(false);
  });
});

describe('opening a source link', () => {
  it('hands web addresses to the shell and falls back to a new context without opener', async () => {
    double = installPageDouble();
    const win = { open: vi.fn() };
    const open = vi.fn().mockRejectedValue('no shell');
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await openExternalLink('https://giphy.example/a', { open, win });
    expect(open).toHaveBeenCalledWith('https://giphy.example/a');
    expect(win.open).toHaveBeenCalledWith('https://giphy.example/a', '_blank', 'noopener');
    error.mockRestore();
  });

  it.each(['', 'file:///etc/passwd', 'javascript:alert(1)', 'not a url'])(
    'opens nothing for %j',
    async (url) => {
      const win = { open: vi.fn() };
      const open = vi.fn();
      await openExternalLink(url, { open, win });
      expect(open).not.toHaveBeenCalled();
      expect(win.open).not.toHaveBeenCalled();
      expect(isWebAddress(url)).toBe(false);
    },
  );

  it('opens the GIF when the result has no source page', async () => {
    double = installPageDouble();
    const wrapper = mount(ExternalGifGrid, {
      props: { items: [result('a', { source_url: null })] },
      ...plugins(),
    });
    await wrapper.get('.external-card__source').trigger('click');
    await double.flush();
    expect(double.calls.filter((c) => c.kind === 'shell').map((c) => c.args)).toEqual([
      expect.objectContaining({}),
    ]);
    expect(JSON.stringify(double.calls.find((c) => c.kind === 'shell'))).toContain(
      'https://media.example/a.gif',
    );
  });
});

describe('GIPHY view and its actions', () => {
  let store;
  const notify = { showNotification: vi.fn() };
  beforeEach(() => {
    setActivePinia(createPinia());
    notify.showNotification.mockReset();
  });

  function setup(commands) {
    double = installPageDouble({
      commands: { save_snapshot: null, set_window_icon: null, ...commands },
    });
    store = useGifStore();
    let selected = null;
    const focusSearch = vi.fn();
    const actions = createExternalGifActions({
      store,
      notify,
      getDestination: () => 'external:search',
      select: (item) => (selected = item),
      runSearch: (text) => store.searchExternal(text),
      focusSearch,
    });
    return { actions, focusSearch, selected: () => selected };
  }

  it('hides the tabs on search until the query holds a character; the call to action focuses search', async () => {
    const { actions, focusSearch } = setup({ search_external_provider: page([]) });
    await store.searchExternal('');
    const wrapper = mount(ExternalGifView, {
      props: { destination: 'external:search' },
      ...plugins(),
    });
    expect(wrapper.find('.external-view__tabs').exists()).toBe(false);
    expect(wrapper.find('.external-grid__cta').exists()).toBe(true);
    wrapper.getComponent(ExternalGifGrid).vm.$emit('empty-search');
    expect(wrapper.emitted('empty-search')).toHaveLength(1);
    actions.emptySearch();
    expect(focusSearch).toHaveBeenCalledOnce();
    store.externalQuery = '  ';
    await wrapper.vm.$nextTick();
    expect(wrapper.find('.external-view__tabs').exists()).toBe(false);
    store.externalQuery = 'cat';
    await wrapper.vm.$nextTick();
    expect(wrapper.findAll('.external-view__tab')).toHaveLength(2);
    const trending = mount(ExternalGifView, {
      props: { destination: 'external:trending' },
      ...plugins(),
    });
    store.externalQuery = '';
    await trending.vm.$nextTick();
    expect(trending.findAll('.external-view__tab')).toHaveLength(2);
  });

  it('switches the content type with one new request and selects the first result; the current tab does nothing', async () => {
    const { actions, selected } = setup({
      search_external_provider: ({ contentType }) =>
        page([result(contentType === 'stickers' ? 's1' : 'g1')]),
    });
    store.externalQuery = ' cat ';
    await actions.changeContentType('gifs');
    expect(double.invocations('search_external_provider')).toHaveLength(0);
    await actions.changeContentType('stickers');
    expect(double.invocations('search_external_provider')).toHaveLength(1);
    expect(store.externalContentType).toBe('stickers');
    expect(selected().external_id).toBe('s1');
  });

  it.each([
    ['gifs', 'Cat a', 'Downloaded GIF', 'Cat a'],
    ['stickers', '', 'Downloaded Sticker', 'giphy Sticker'],
  ])('import on the %s tab notifies %s', async (contentType, title, heading, message) => {
    const { actions } = setup({
      import_external_gif: ({ item }) => ({
        id: '1',
        file_path: '/lib/a.gif',
        file_name: 'a.gif',
        file_size: 1,
        date_added: '2026-01-01T00:00:00Z',
        title: item.title,
        tags: ['downloaded', 'giphy'],
        usage_count: 0,
        file_type: 'gif',
      }),
    });
    store.setExternalContentType(contentType);
    await actions.importItem(result('a', { title }));
    expect(double.argsOf('import_external_gif')).toMatchObject({
      copyAfterImport: false,
      contentType,
    });
    expect(notify.showNotification).toHaveBeenCalledWith({
      type: 'success',
      title: heading,
      message,
      duration: 3000,
    });
  });

  it('a failed import names the failure and leaves the library as it was', async () => {
    const { actions } = setup({ import_external_gif: rejectWith('Download failed: 404') });
    await actions.importItem(result('a'));
    expect(notify.showNotification).toHaveBeenCalledWith({
      type: 'error',
      title: 'Failed to import GIF',
      message: 'Download failed: 404',
      duration: 5000,
    });
    expect(store.gifs).toHaveLength(0);
  });
});
