import { afterEach, describe, expect, it, vi } from 'vitest';
import { mount } from '@vue/test-utils';
import { getActivePinia } from 'pinia';
import { i18n } from '../../i18n/index.js';
import { rejectWith } from '../../test/pageDouble.js';
import { setUpStore, snapshot, wireFolder, wireItem } from '../../stores/__tests__/storeFixture.js';
import { captureEvent } from '../../services/analytics.js';
import GifLibraryView from './GifLibraryView.vue';

vi.mock('../../services/analytics.js', async (original) => ({
  ...(await original()),
  captureEvent: vi.fn(),
}));
import Sidebar from './Sidebar.vue';
import ToolbarSearch from './ToolbarSearch.vue';
import GifGrid from '../library/GifGrid.vue';
import GifListView from '../library/GifListView.vue';
import TagQuickMenu from '../library/TagQuickMenu.vue';

const STUBS = {
  Sidebar: true,
  ToolbarSearch: true,
  GifGrid: true,
  GifListView: true,
  GifInspector: true,
  SettingsApp: true,
  DuplicateManager: true,
  ExternalGifView: true,
  FeedbackDialog: true,
  GuidedTour: true,
  TagQuickMenu: true,
  IndexingStatusBar: true,
};

let wrapper;
let page;
afterEach(() => {
  captureEvent.mockClear();
  wrapper?.unmount();
  page?.uninstall();
});

async function mountView({ snap = snapshot(), commands = {} } = {}) {
  const setup = await setUpStore({
    snap,
    commands: { set_duplicate_management_enabled: null, ...commands },
  });
  page = setup.page;
  const notify = vi.fn();
  wrapper = mount(GifLibraryView, {
    attachTo: document.body,
    global: { plugins: [getActivePinia(), i18n], provide: { notify }, stubs: STUBS },
  });
  await page.flush();
  return { ...setup, notify, view: wrapper.vm };
}

const titles = (notify) => notify.mock.calls.map(([record]) => record.title);

describe('navigation', () => {
  it('sets the search of the chosen destination and does nothing for the current one', async () => {
    const { store } = await mountView();
    const sidebar = wrapper.findComponent(Sidebar);
    sidebar.vm.$emit('select', 'all');
    await page.flush();
    expect(captureEvent.mock.calls.some(([e]) => e === 'library_navigation_selected')).toBe(false);
    for (const [destination, query] of [
      ['favorites', 'tag:favorite'],
      ['folder:/lib', 'folder:/lib'],
      ['stickers', 'filter:stickers'],
    ]) {
      sidebar.vm.$emit('select', destination);
      await page.flush();
      expect(store.searchQuery).toBe(query);
      expect(wrapper.vm.destination).toBe(destination);
    }
    expect(
      captureEvent.mock.calls.filter(([e]) => e === 'library_navigation_selected').at(-1)[1],
    ).toMatchObject({
      destination_type: 'stickers',
      scope: 'library',
      folder_count: 1,
    });
  });

  it('asks before leaving select mode and stays when the user declines', async () => {
    await mountView();
    const grid = wrapper.findComponent(GifGrid);
    grid.vm.$emit('toggle-bulk-select');
    await page.flush();
    wrapper.findComponent(Sidebar).vm.$emit('select', 'hidden');
    await page.flush();
    const dialog = document.body.querySelector('[role="alertdialog"]');
    expect(dialog.textContent).toContain('Leave select mode?');
    dialog.querySelector('.dialog-cancel').click();
    await page.flush();
    expect(wrapper.vm.destination).toBe('all');
  });
});

describe('menu events', () => {
  it('toggles the panels and opens the settings, raising the updates signal on true', async () => {
    await mountView();
    expect(page.listenerCount('menu-toggle-sidebar')).toBe(1);
    page.emit('menu-toggle-sidebar');
    await page.flush();
    expect(wrapper.find('.gif-library-view').classes()).toContain('sidebar-collapsed');
    page.emit('menu-open-settings', true);
    page.emit('menu-open-settings', true);
    await page.flush();
    const settings = wrapper.findComponent({ name: 'SettingsApp' });
    expect(settings.exists()).toBe(true);
    expect(settings.props('focusUpdatesSignal')).toBe(2);
  });

  it('ends every subscription when the view unmounts', async () => {
    await mountView();
    wrapper.unmount();
    wrapper = null;
    expect(page.listenerCount('menu-refresh')).toBe(0);
  });

  it('refresh while indexing only says a scan is running; none found only says scanning', async () => {
    const { store, notify } = await mountView({
      commands: { index_new_gifs_only: { new_gifs: [], removed_gifs: [] } },
    });
    store.isIndexing = true;
    page.emit('menu-refresh');
    await page.flush();
    expect(titles(notify)).toEqual(['Scan already running']);
    store.isIndexing = false;
    notify.mockClear();
    await wrapper.findComponent(ToolbarSearch).vm.$emit('refresh');
    await page.flush();
    expect(titles(notify)).toEqual(['Scanning...']);
  });
});

describe('actions', () => {
  it('refuses a folder that is already in the library', async () => {
    const { store, notify } = await mountView();
    page.answer('save_snapshot', null);
    const before = store.indexedFolders.length;
    const saves = page.invocations('save_snapshot').length;
    globalThis.__PEL__.dialog.open = async () => '/lib';
    wrapper.findComponent(Sidebar).vm.$emit('add-folder');
    await page.flush();
    expect(titles(notify)).toContain('Folder already added');
    expect(store.indexedFolders).toHaveLength(before);
    expect(page.invocations('save_snapshot')).toHaveLength(saves);
  });

  it('bulk tags remove a common tag and keep reserved tags', async () => {
    const snap = snapshot({
      gifs: [
        wireItem('a', { tags: ['cat', 'favorite', 'x'] }),
        wireItem('b', { tags: ['x', 'cat', 'giphy'] }),
      ],
      indexed_folders: [wireFolder('f1', '/lib')],
    });
    const { store, notify } = await mountView({ snap });
    const items = store.gifs.slice();
    wrapper.findComponent(GifGrid).vm.$emit('bulk-tags', items);
    await page.flush();
    const menu = wrapper.findComponent(TagQuickMenu);
    expect(menu.props('item')).toEqual({ id: 'bulk', tags: ['cat', 'x'] });
    menu.vm.$emit('update-tags', 'bulk', ['x', 'dog']);
    await page.flush();
    expect(store.gifs.find((g) => g.id === 'a').tags).toEqual(['x', 'dog', 'favorite']);
    expect(store.gifs.find((g) => g.id === 'b').tags).toEqual(['x', 'dog', 'giphy']);
    expect(titles(notify)).toContain('Tags updated');
    expect(menu.props('visible')).toBe(false);
  });

  it('keeps the delete dialog open with its candidate when the deletion fails', async () => {
    const { store, notify } = await mountView({
      // The Trash refused the file (any other error of the command is its save's).
      commands: { delete_gif: rejectWith('Failed to move file to trash: File is locked') },
    });
    wrapper.findComponent(GifGrid).vm.$emit('delete', store.gifs[0]);
    await page.flush();
    document.body.querySelector('.dialog-confirm').click();
    await page.flush();
    expect(notify.mock.calls.at(-1)[0]).toMatchObject({
      type: 'error',
      title: 'Delete failed',
      message: 'Failed to move file to trash: File is locked',
    });
    expect(document.body.querySelector('.dialog-name').textContent).toBe(store.gifs[0].fileName);
  });

  it('says the library is not saved until a save works, with the reason; Retry saves again', async () => {
    const full = 'No space left on device (os error 28)';
    const { store, notify } = await mountView({ commands: { save_snapshot: rejectWith(full) } });
    const notice = () => wrapper.find('.pelo-save-notice');
    expect(notice().exists()).toBe(false);
    wrapper.findComponent(GifGrid).vm.$emit('update-tags', store.gifs[0].id, ['kept']);
    await page.flush();
    expect(titles(notify)).toEqual(['Failed to update tags']);
    expect(notice().attributes('role')).toBe('alert');
    expect(notice().text()).toContain(`The library could not be saved: ${full}`);
    const retry = notice().find('button');
    expect(retry.text()).toBe('Retry');

    const held = page.hold('save_snapshot');
    await retry.trigger('click');
    await held.called;
    expect(retry.attributes('disabled')).toBeDefined();
    held.reject('Read-only file system (os error 30)');
    await page.flush();
    expect(notice().text()).toContain('Read-only file system (os error 30)');
    expect(retry.attributes('disabled')).toBeUndefined();

    page.answer('save_snapshot', null);
    await notice().find('button').trigger('click');
    await page.flush();
    expect(notice().exists()).toBe(false);
    expect(page.argsOf('save_snapshot').snapshot.gifs[0].tags).toEqual(['kept']);
    expect(page.invocations('save_snapshot')).toHaveLength(3);
  });
});

describe('grid and list', () => {
  const SHARED_EVENTS = [
    'select',
    'copy',
    'favorite',
    'update-tags',
    'delete',
    'toggle-sticker',
    'bulk-copy',
    'bulk-favorite',
    'bulk-unfavorite',
    'bulk-hide',
    'bulk-show',
    'bulk-add-stickers',
    'bulk-remove-stickers',
    'bulk-tags',
    'bulk-delete',
  ];
  // The handlers a rendered child was given, by event name ("onBulk-copy" -> "bulk-copy").
  const listenersOf = (child) =>
    Object.fromEntries(
      Object.entries(child.vm.$.vnode.props)
        .filter(([name, value]) => /^on[A-Z]/.test(name) && typeof value === 'function')
        .map(([name, value]) => [name.slice(2, 3).toLowerCase() + name.slice(3), value]),
    );

  it('give both views the same items and the same handler for every shared event', async () => {
    const { store, notify } = await mountView();
    const grid = listenersOf(wrapper.findComponent(GifGrid));
    const gridItems = wrapper.findComponent(GifGrid).props('items');
    store.viewMode = 'list';
    await page.flush();
    const listView = wrapper.findComponent(GifListView);
    const list = listenersOf(listView);
    expect(listView.props('items')).toEqual(gridItems);
    for (const event of SHARED_EVENTS) {
      expect(typeof list[event], event).toBe('function');
      expect(list[event], event).toBe(grid[event]);
    }
    listView.vm.$emit('favorite', store.gifs[0]);
    await page.flush();
    expect(store.gifs[0].tags).toContain('favorite');
    expect(titles(notify)).toContain('Added to favorites');
  });
});

describe('editing commands from the menu', () => {
  it('copies the text of a focused field rather than the selected item, and selects nothing on the grid', async () => {
    const { store } = await mountView({ commands: { copy_to_clipboard: null } });
    store.selectGif(store.gifs[0]);
    const field = document.createElement('input');
    field.value = 'hello';
    document.body.append(field);
    field.focus();
    document.execCommand = vi.fn();
    page.emit('menu-copy');
    await page.flush();
    expect(document.execCommand).toHaveBeenCalledWith('copy');
    expect(page.invocations('copy_to_clipboard')).toHaveLength(0);

    field.blur();
    page.emit('menu-copy');
    await page.flush();
    expect(page.invocations('copy_to_clipboard')).toHaveLength(1);

    document.execCommand.mockClear();
    const tile = document.createElement('div');
    tile.tabIndex = 0;
    document.body.append(tile);
    tile.focus();
    page.emit('menu-select-all');
    await page.flush();
    expect(document.execCommand).not.toHaveBeenCalled();
    expect(store.selectedGifId).toBe(store.gifs[0].id);
    field.remove();
    tile.remove();
  });
});

describe('window keys and the GIPHY limit prompt', () => {
  it('opens the settings with Ctrl+, on Windows and closes them with Escape; not on other platforms', async () => {
    const original = Object.getOwnPropertyDescriptor(navigator, 'platform');
    try {
      Object.defineProperty(navigator, 'platform', { value: 'MacIntel', configurable: true });
      await mountView();
      window.dispatchEvent(new KeyboardEvent('keydown', { key: ',', ctrlKey: true }));
      expect(wrapper.vm.settingsOpen).toBe(false);
      Object.defineProperty(navigator, 'platform', { value: 'Win32', configurable: true });
      window.dispatchEvent(new KeyboardEvent('keydown', { key: ',', ctrlKey: true }));
      expect(wrapper.vm.settingsOpen).toBe(true);
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
      expect(wrapper.vm.settingsOpen).toBe(false);
    } finally {
      if (original) Object.defineProperty(navigator, 'platform', original);
      else delete navigator.platform;
    }
  });

  it('on Linux as on Windows: Ctrl+, opens the settings and Escape closes them, one layer at a time', async () => {
    vi.spyOn(navigator, 'platform', 'get').mockReturnValue('Linux x86_64');
    await mountView();
    window.dispatchEvent(new KeyboardEvent('keydown', { key: ',', ctrlKey: true }));
    expect(wrapper.vm.settingsOpen).toBe(true);
    const escape = () =>
      new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
    // A dialog inside the settings that answers Escape keeps the settings open.
    const answered = (event) => event.preventDefault();
    document.addEventListener('keydown', answered);
    document.dispatchEvent(escape());
    document.removeEventListener('keydown', answered);
    expect(wrapper.vm.settingsOpen).toBe(true);
    // Escape while writing in a field belongs to the field.
    const field = document.createElement('input');
    document.body.append(field);
    field.dispatchEvent(escape());
    field.remove();
    expect(wrapper.vm.settingsOpen).toBe(true);
    document.dispatchEvent(escape());
    expect(wrapper.vm.settingsOpen).toBe(false);
  });

  it('takes the keyboard into the open settings, so Escape closes them from a grid that had focus', async () => {
    vi.spyOn(navigator, 'platform', 'get').mockReturnValue('Linux x86_64');
    await mountView();
    // A focused element behind the overlay that answers Escape itself, as the grid does.
    const tile = document.createElement('div');
    tile.tabIndex = 0;
    tile.addEventListener('keydown', (event) => event.key === 'Escape' && event.preventDefault());
    document.body.append(tile);
    tile.focus();
    wrapper.vm.openSettings();
    await page.flush();
    const panel = document.querySelector('.settings-overlay-panel');
    expect(document.activeElement).toBe(panel);
    document.activeElement.dispatchEvent(
      new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }),
    );
    await page.flush();
    expect(wrapper.vm.settingsOpen).toBe(false);
    expect(document.activeElement).toBe(tile);
    tile.remove();
  });

  it('answers the limit prompt: add key opens the GIPHY settings, wait only clears the flag', async () => {
    const { store } = await mountView();
    store.giphyDefaultKeyRateLimited = true;
    await page.flush();
    const prompt = [...document.body.querySelectorAll('[role="alertdialog"]')].find((d) =>
      d.textContent.includes('GIPHY limit reached'),
    );
    expect(prompt.querySelector('.dialog-cancel').textContent.trim()).toBe('Wait one hour');
    prompt.querySelector('.dialog-confirm').click();
    await page.flush();
    expect(store.giphyDefaultKeyRateLimited).toBe(false);
    expect(wrapper.findComponent({ name: 'SettingsApp' }).props('focusGiphySignal')).toBe(1);
    const actions = captureEvent.mock.calls
      .filter(([e]) => e.startsWith('giphy_rate_limit'))
      .map(([e, p]) => [e, p]);
    expect(actions).toEqual([
      ['giphy_rate_limit_prompt_shown', { key_source: 'default' }],
      ['giphy_rate_limit_prompt_action', { action: 'add_key' }],
    ]);
  });
});

describe('the tag list of a large library', () => {
  it('comes to the menus once the first screen has painted, and follows the edits', async () => {
    const gifs = Array.from({ length: 5000 }, (_, i) =>
      wireItem(`g${i}`, { tags: i % 2 ? ['cat', 'favorite'] : ['dog'] }),
    );
    const { store } = await mountView({ snap: snapshot({ gifs }) });
    const grid = wrapper.findComponent(GifGrid);
    expect(grid.props('allTags')).toEqual([]);
    await vi.waitFor(() => expect(grid.props('allTags')).toEqual(['cat', 'dog']), {
      timeout: 2000,
    });
    await store.updateGifTags('g0', ['dog', 'owl']);
    await page.flush();
    expect(grid.props('allTags')).toEqual(['cat', 'dog', 'owl']);
  });
});
