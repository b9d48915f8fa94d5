import { afterEach, describe, expect, it, vi } from 'vitest';
import { mount } from '@vue/test-utils';
import { getActivePinia } from 'pinia';
import { i18n } from '../../i18n/index.js';
import { setUpStore, snapshot, wireFolder, wireItem } from '../../stores/__tests__/storeFixture.js';
import Sidebar from './Sidebar.vue';
import { onEachRender } from '../../test/renders.js';

let wrapper;
let page;
afterEach(() => {
  wrapper?.unmount();
  page?.uninstall();
});

async function mountSidebar(snapFields = {}, commands = {}, { ownItems = true } = {}) {
  const setup = await setUpStore({
    snap: snapshot({
      indexed_folders: [
        wireFolder('f1', '/gifs'),
        wireFolder('f2', '/named', { display_name: 'Named' }),
      ],
      gifs: [
        wireItem('a', { file_path: '/gifs/a.gif', tags: ['cat'] }),
        wireItem('b', { file_path: '/gifs2/b.gif' }),
      ],
      tag_colors: { cat: 'emoji:🐱' },
      ...snapFields,
    }),
    commands: {
      rename_folder_display_name: ({ folderId, newName }) => ({
        ...wireFolder(folderId, '/gifs'),
        display_name: newName,
      }),
      ...commands,
    },
  });
  page = setup.page;
  wrapper = mount(Sidebar, {
    props: {
      ...(ownItems ? { allItems: setup.store.gifs } : {}),
      folders: setup.store.indexedFolders,
      selected: 'all',
    },
    attachTo: document.body,
    global: { plugins: [getActivePinia(), i18n] },
  });
  await page.flush();
  return setup;
}

const entry = (id) => wrapper.find(`[data-id="${id}"]`);

describe('Sidebar', () => {
  it('shows the counts of a large library, made in slices after it mounts', async () => {
    const gifs = Array.from({ length: 6000 }, (_, i) =>
      wireItem(`g${i}`, { file_path: `/gifs/g${i}.gif`, tags: i % 2 ? ['cat'] : [] }),
    );
    await mountSidebar({ gifs });
    await vi.waitFor(() => expect(entry('folder:/gifs').find('.entry-count').text()).toBe('6000'));
    expect(entry('all').find('.entry-count').text()).toBe('6000');
    expect(entry('untagged').find('.entry-count').text()).toBe('3000');
    expect(entry('tag:cat').find('.entry-count').text()).toBe('3000');
  });

  it("follows the store's items, and renders again only when a count or a tag changes", async () => {
    const { store } = await mountSidebar({}, {}, { ownItems: false });
    let renders = 0;
    onEachRender(wrapper.vm.$, () => {
      renders += 1;
    });
    // A reserved tag: no count and no tag the sidebar shows changes.
    await store.editGif('b', { tags: ['favorite'] });
    await page.flush();
    expect(renders).toBe(0);
    await store.editGif('b', { tags: ['favorite', 'dog'] });
    await page.flush();
    expect(renders).toBe(1);
    expect(entry('tag:dog').find('.entry-count').text()).toBe('1');
    expect(entry('untagged').find('.entry-count').text()).toBe('0');
  });

  it("counts a folder's own files only and emits select for entries", async () => {
    await mountSidebar();
    expect(entry('folder:/gifs').find('.entry-count').text()).toBe('1');
    await entry('tag:cat').trigger('click');
    expect(wrapper.emitted('select')).toEqual([['tag:cat']]);
  });

  it('marks a folder that could not be read with the reason, and only that one', async () => {
    const denied = 'Permission denied (os error 13)';
    await mountSidebar({
      indexed_folders: [
        wireFolder('f1', '/gifs', { error: denied }),
        wireFolder('f2', '/named', { display_name: 'Named', error: '' }),
        wireFolder('f3', '/fine'),
      ],
    });
    const mark = entry('folder:/gifs').find('.entry-error');
    expect(mark.attributes()).toMatchObject({ role: 'img', 'aria-label': denied, title: denied });
    expect(entry('folder:/gifs').find('.entry-label').text()).toBe('gifs');
    expect(entry('folder:/named').find('.entry-error').exists()).toBe(false);
    expect(entry('folder:/fine').find('.entry-error').exists()).toBe(false);
  });

  it('stores the default decoration of a tag shown for the first time', async () => {
    const { store } = await mountSidebar({
      gifs: [wireItem('a', { tags: ['dog'] })],
      tag_colors: {},
    });
    expect(store.tagColors.dog).toMatch(/^emoji:/);
  });

  it.each([
    [
      'Enter on the shown label of an unnamed folder stores it',
      'folder:/gifs',
      null,
      'Enter',
      { folderId: 'f1', newName: 'gifs' },
    ],
    ['Escape stores nothing', 'folder:/gifs', 'other', 'Escape', null],
    ['an unchanged display name stores nothing', 'folder:/named', null, 'Enter', null],
  ])('%s', async (_, id, text, key, expected) => {
    await mountSidebar();
    await entry(id).find('.entry-label').trigger('dblclick');
    const input = entry(id).find('input.rename-input');
    if (text !== null) await input.setValue(text);
    await input.trigger('keydown', { key });
    await page.flush();
    const calls = page.invocations('rename_folder_display_name');
    expect(calls.length ? calls[0].args : null).toEqual(expected);
    expect(entry(id).find('input.rename-input').exists()).toBe(false);
  });

  it('removes a folder from its context menu by id, placed inside the window', async () => {
    await mountSidebar();
    await entry('folder:/gifs').trigger('contextmenu', {
      clientX: window.innerWidth - 10,
      clientY: 20,
    });
    const menu = document.body.querySelector('.sidebar-context-menu');
    expect(menu.style.left).toBe(`${window.innerWidth - 200}px`);
    menu.querySelector('.danger').click();
    await page.flush();
    expect(wrapper.emitted('remove-folder')).toEqual([['f1']]);
    expect(document.body.querySelector('.sidebar-context-menu')).toBeNull();
  });

  it('sorts tags through its menu and saves the choice', async () => {
    const { store } = await mountSidebar();
    await wrapper.find('[data-section="tags"] .section-action').trigger('click');
    document.body.querySelector('.tag-sort-menu [data-value="most-used"]').click();
    await page.flush();
    expect(store.tagSortPreference).toBe('most-used');
    expect(document.body.querySelector('.tag-sort-menu')).toBeNull();
  });
});
