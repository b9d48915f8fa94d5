import { mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installPageDouble, rejectWith } from '../../test/pageDouble.js';
import { onEachRender } from '../../test/renders.js';
import GifListView from './GifListView.vue';

const items = [
  {
    id: 'a',
    fileName: 'b.gif',
    filePath: '/g/fun/b.gif',
    fileSize: 30,
    frameCount: 10,
    durationMs: 1000,
    tags: [],
  },
  {
    id: 'b',
    fileName: 'a.gif',
    filePath: '/g/other/a.gif',
    fileSize: 10,
    frameCount: 5,
    durationMs: 0,
    tags: [],
  },
  {
    id: 'c',
    fileName: 'c.webp',
    filePath: '/g/fun/c.webp',
    fileSize: 20,
    hasTransparency: true,
    tags: ['favorite'],
  },
];

let pinia;
let page;
// Every list of a test is unmounted after it: a list left mounted still listens to the
// document's clicks, and a later test's click would re-render it in a removed page.
const mounted = [];
beforeEach(() => {
  pinia = createPinia();
  setActivePinia(pinia);
  page = installPageDouble({ commands: {} });
});
afterEach(() => {
  for (const wrapper of mounted.splice(0)) wrapper.unmount();
  page.uninstall();
  document.body.innerHTML = '';
});

const list = (props) => {
  const wrapper = mount(GifListView, {
    props: {
      items,
      viewTitle: 'All',
      folders: [{ id: 'f', path: '/g/fun', displayName: 'Fun' }],
      ...props,
    },
    global: { plugins: [pinia] },
    attachTo: document.body,
  });
  mounted.push(wrapper);
  return wrapper;
};
const rowIds = (w) => w.findAll('.list-row').map((r) => r.attributes('data-gif-id'));
const cells = (w, key) => w.findAll(`.list-row .col-${key}`).map((c) => c.text());

// Whole-component renders are slow in the test DOM when every suite runs at once.
describe('GifListView', { timeout: 20000 }, () => {
  it('shows cell values and sorts stably, reversing on a second click', async () => {
    const wrapper = list();
    expect(cells(wrapper, 'fps')).toEqual(['10', '—', '—']);
    expect(cells(wrapper, 'folder')).toEqual(['Fun', 'other', 'Fun']);
    expect(cells(wrapper, 'transparent')).toEqual(['—', '—', 'Yes']);
    expect(rowIds(wrapper)).toEqual(['a', 'b', 'c']);
    await wrapper.get('.heading[data-column="filesize"]').trigger('click');
    expect(rowIds(wrapper)).toEqual(['b', 'c', 'a']);
    await wrapper.get('.heading[data-column="filesize"]').trigger('click');
    expect(rowIds(wrapper)).toEqual(['a', 'c', 'b']);
    await wrapper.get('.heading[data-column="folder"]').trigger('click');
    expect(rowIds(wrapper)).toEqual(['a', 'c', 'b']);
    await wrapper.get('.heading[data-column="dimensions"]').trigger('click');
    expect(wrapper.find('.heading.sorted').attributes('data-column')).toBe('folder');
  });

  it('renders the rows of the scroll position, and renders again only when they change', async () => {
    const many = Array.from({ length: 500 }, (_, i) => ({ ...items[0], id: `i${i}` }));
    const wrapper = list({ items: many });
    await new Promise((resolve) => setTimeout(resolve, 50));
    const scroller = wrapper.get('.list-scroll').element;
    const body = wrapper.get('.list-row').element.parentElement;
    let renders = 0;
    const observer = new MutationObserver(() => (renders += 1));
    observer.observe(body, { childList: true });
    const scrollTo = async (scrollTop) => {
      scroller.dispatchEvent(new CustomEvent('os-scroll', { detail: { scrollTop } }));
      await wrapper.vm.$nextTick();
    };
    // 48 px rows, 8 rows of overscan, 600 px high: rows 0 to 20 until 24 px.
    await scrollTo(5);
    await scrollTo(20);
    expect(renders).toBe(0);
    await scrollTo(48 * 100);
    expect(renders).toBeGreaterThan(0);
    expect(rowIds(wrapper)[0]).toBe('i92');
    observer.disconnect();
  });

  it("a sort writes the rows shown anew, each with its own item's picture", async () => {
    const named = ['c', 'a', 'd', 'b'].map((name, i) => ({
      ...items[0],
      id: `i${i}`,
      fileName: `${name}.gif`,
      filePath: `/g/fun/${name}.gif`,
    }));
    const wrapper = list({ items: named });
    await new Promise((resolve) => setTimeout(resolve, 200));
    const rows = wrapper.findAll('.list-row').map((row) => row.element);
    const pictureOf = (row) => row.querySelector('img')?.getAttribute('src') ?? null;
    expect(rows.map(pictureOf)).toEqual(
      named.map((item) => `asset://localhost/${encodeURIComponent(item.filePath)}`),
    );
    const pictures = rows.map((row) => row.querySelector('img'));
    await wrapper.get('.heading[data-column="name"]').trigger('click');
    expect(cells(wrapper, 'name')).toEqual(['a', 'b', 'c', 'd']);
    // The same row elements, their texts written anew, and a picture element of each row's own
    // item: none shows the picture it showed before while its own loads.
    expect(wrapper.findAll('.list-row').map((row) => row.element)).toEqual(rows);
    expect(rows.map(pictureOf)).toEqual(
      ['a', 'b', 'c', 'd'].map((name) => `asset://localhost/%2Fg%2Ffun%2F${name}.gif`),
    );
    expect(rows.some((row) => pictures.includes(row.querySelector('img')))).toBe(false);
  });

  it('renders again on a click elsewhere only when that closes the row actions', async () => {
    const wrapper = list();
    let renders = 0;
    onEachRender(wrapper.vm.$, () => {
      renders += 1;
    });
    document.body.click();
    await wrapper.vm.$nextTick();
    expect(renders).toBe(0);
    await wrapper.get('.list-row .row-actions-button').trigger('click');
    expect(document.querySelector('.row-actions-bar')).not.toBeNull();
    renders = 0;
    document.body.click();
    await wrapper.vm.$nextTick();
    expect(renders).toBe(1);
    expect(document.querySelector('.row-actions-bar')).toBeNull();
  });

  it("asks for a row's picture once a frame has shown the row; a failed one shows the icon", async () => {
    const many = Array.from({ length: 200 }, (_, i) => ({ ...items[0], id: `i${i}` }));
    const wrapper = list({ items: many });
    const shown = () => wrapper.findAll('.list-row').length;
    const pictures = () => wrapper.findAll('.list-row img');
    expect(pictures()).toHaveLength(0);
    expect(wrapper.findAll('.list-row .preview-space')).toHaveLength(shown());
    await new Promise((resolve) => setTimeout(resolve, 200));
    expect(pictures()).toHaveLength(shown());
    expect(pictures()[0].attributes('src')).toBe('asset://localhost/%2Fg%2Ffun%2Fb.gif');
    await pictures()[0].trigger('error');
    expect(wrapper.find('.list-row .col-preview .material-icon').exists()).toBe(true);
    expect(pictures()).toHaveLength(shown() - 1);
  });

  it('applies and reports visible columns; an empty list shows all', async () => {
    const wrapper = list({ visibleColumnKeys: ['name', 'usage'] });
    expect(wrapper.findAll('.heading').map((h) => h.attributes('data-column'))).toEqual([
      'name',
      'usage',
    ]);
    wrapper.vm.toggleColumnMenuAt(10, 10);
    await wrapper.vm.$nextTick();
    document
      .querySelector('.column-menu input[data-column="type"]')
      .dispatchEvent(new Event('change'));
    expect(wrapper.emitted('update:visibleColumnKeys')[0][0]).toEqual(['name', 'type', 'usage']);
    expect(list({ visibleColumnKeys: [] }).findAll('.heading')).toHaveLength(14);
  });

  it('select mode: bulk order is the given order, Escape empties then deselects', async () => {
    const wrapper = list({ selectedId: 'a' });
    await wrapper.get('.select-mode').trigger('click');
    expect(wrapper.vm.hasActiveBulkSelectionMode()).toBe(true);
    await wrapper.get('.heading[data-column="filesize"]').trigger('click');
    await wrapper.get('[data-gif-id="c"]').trigger('click');
    await wrapper.get('[data-gif-id="a"]').trigger('click');
    await wrapper.get('.bulk-bar button[title="Copy selected"]').trigger('click');
    expect(wrapper.emitted('bulk-copy')[0][0].map((it) => it.id)).toEqual(['a', 'c']);
    const scroll = wrapper.get('.list-scroll');
    await scroll.trigger('keydown', { key: 'Escape' });
    expect(wrapper.find('.bulk-bar').exists()).toBe(false);
    await scroll.trigger('keydown', { key: 'Escape' });
    expect(wrapper.emitted('select').at(-1)).toEqual([null]);
    wrapper.vm.resetBulkSelection();
    expect(wrapper.vm.hasActiveBulkSelectionMode()).toBe(false);
  });

  it('row actions reveal the file; a failure goes to the console only', async () => {
    vi.spyOn(navigator, 'platform', 'get').mockReturnValue('MacIntel');
    page.answer('reveal_in_folder', rejectWith('gone'));
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const wrapper = list();
    await wrapper.findAll('.row-actions-button')[2].trigger('click');
    const bar = document.querySelector('.row-actions-bar');
    expect([...bar.querySelectorAll('button')].map((b) => b.title)).toEqual([
      'Copy',
      'Remove from favorites',
      'Edit tags',
      'Add sticker',
      'Show in Finder',
      'Delete',
    ]);
    bar.querySelector('button[title="Show in Finder"]').click();
    await page.flush();
    expect(page.argsOf('reveal_in_folder')).toEqual({ filePath: '/g/fun/c.webp' });
    expect(error).toHaveBeenCalledWith('Failed to reveal in finder:', 'gone');
    error.mockRestore();
  });

  it('names the file manager in general on Linux', async () => {
    vi.spyOn(navigator, 'platform', 'get').mockReturnValue('Linux x86_64');
    const wrapper = list();
    await wrapper.findAll('.row-actions-button')[0].trigger('click');
    const titles = [...document.querySelectorAll('.row-actions-bar button')].map((b) => b.title);
    expect(titles).toContain('Show in folder');
    expect(titles.join()).not.toContain('Finder');
  });

  it('renders only the visible rows of a large library, sorted or not', async () => {
    const many = Array.from({ length: 100000 }, (_, i) => ({
      id: `i${i}`,
      fileName: `${99999 - i}.gif`,
      tags: [],
    }));
    const wrapper = list({ items: many });
    expect(wrapper.findAll('.list-row').length).toBeLessThan(100);
    await wrapper.get('.heading[data-column="name"]').trigger('click');
    // Names by character code: "0", "1", "10", ...
    expect(rowIds(wrapper).slice(0, 3)).toEqual(['i99999', 'i99998', 'i99989']);
    expect(wrapper.findAll('.list-row').length).toBeLessThan(100);
  });
});
