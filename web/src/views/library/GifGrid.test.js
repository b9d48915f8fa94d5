import { mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import GifGrid from './GifGrid.vue';
import GifGridCard from './GifGridCard.vue';
import { onEachRender } from '../../test/renders.js';
import { arrangeDisplayed } from './freeze.js';

const item = (id, extra = {}) => ({
  id,
  fileName: `${id}.gif`,
  filePath: `/g/${id}.gif`,
  title: '',
  tags: [],
  indexed: true,
  ...extra,
});
const items = (n) => Array.from({ length: n }, (_, i) => item(`i${i}`));

let pinia;
beforeEach(() => {
  pinia = createPinia();
  setActivePinia(pinia);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  document.body.innerHTML = '';
});

const grid = (props) =>
  mount(GifGrid, {
    props: { items: items(10), ...props },
    global: { plugins: [pinia] },
    attachTo: document.body,
  });
const key = (wrapper, k, extra = {}) => wrapper.trigger('keydown', { key: k, ...extra });
const selected = (wrapper) => wrapper.emitted('select')?.map(([it]) => it.id);

// Whole-component renders are slow in the test DOM when every suite runs at once.
describe('GifGrid', { timeout: 20000 }, () => {
  it.each([
    // selected, key, expected selection (none: nothing raised)
    [null, 'ArrowUp', 'i0'],
    ['i9', 'ArrowRight', null],
    ['i0', 'ArrowLeft', null],
    ['i2', 'ArrowRight', 'i3'],
    ['i1', 'ArrowDown', 'i5'], // four columns when the layout cannot be read
    ['i8', 'ArrowDown', 'i9'],
  ])('from %s, %s selects %s', async (selectedId, k, expected) => {
    const wrapper = grid({ selectedId });
    await key(wrapper, k);
    expect(selected(wrapper)?.[0] ?? null).toBe(expected);
  });

  it('names every card by its file and marks the selected one, for screen readers', () => {
    const wrapper = grid({ selectedId: 'i2', viewTitle: 'All GIFs' });
    expect(wrapper.attributes()).toMatchObject({ role: 'region', 'aria-label': 'All GIFs' });
    expect(wrapper.get('.card-grid').attributes('role')).toBe('list');
    const cards = wrapper.findAll('.gif-card');
    expect(cards.length).toBeGreaterThan(2);
    expect(cards.slice(0, 3).map((card) => card.attributes())).toMatchObject(
      [0, 1, 2].map((n) => ({
        role: 'listitem',
        'aria-label': `i${n}.gif`,
        'aria-posinset': String(n + 1),
        'aria-setsize': '10',
      })),
    );
    expect(cards.filter((card) => card.attributes('aria-current') === 'true')).toHaveLength(1);
    expect(cards[2].attributes('aria-current')).toBe('true');
    // The header's glyphs are hidden: the buttons are heard by their titles.
    const hideTags = wrapper.get('.header-actions button[title="library.grid.hideTags"]');
    expect(
      hideTags.findAll('.icon').every((icon) => icon.attributes('aria-hidden') === 'true'),
    ).toBe(true);
  });

  it('moves by the laid-out column count', async () => {
    vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(900); // 3 large columns
    const wrapper = grid({ selectedId: 'i1', gridSize: 'L' });
    await key(wrapper, 'ArrowDown');
    expect(selected(wrapper)).toEqual(['i4']);
    expect(wrapper.get('.card-grid').element.style.gridTemplateColumns).toBe(
      'repeat(3, minmax(0, 1fr))',
    );
  });

  it('renders the rows of the scroll position, and renders again only when they change', async () => {
    // 800 px wide, 600 px high: 3 medium columns of 248 px cards, rows of 338 px.
    const wrapper = grid({ items: items(300) });
    const indexes = () =>
      wrapper.findAll('.gif-card').map((c) => Number(c.attributes('data-index')));
    expect(indexes()[0]).toBe(0);
    let renders = 0;
    const card = wrapper.get('.gif-card').element;
    const observer = new MutationObserver(() => (renders += 1));
    observer.observe(wrapper.get('.card-grid').element, { childList: true, attributes: true });
    const scrollTo = async (scrollTop) => {
      wrapper.element.dispatchEvent(new CustomEvent('os-scroll', { detail: { scrollTop } }));
      await wrapper.vm.$nextTick();
    };
    await scrollTo(20);
    await scrollTo(40);
    expect(renders).toBe(0);
    expect(wrapper.get('.gif-card').element).toBe(card);
    await scrollTo(16 + 20 * 338);
    expect(renders).toBeGreaterThan(0);
    expect(indexes()[0]).toBe(18 * 3);
    expect(indexes()).toContain(20 * 3);
    observer.disconnect();
  });

  it('copies, deletes and clears by key outside select mode', async () => {
    const wrapper = grid({ selectedId: 'i3' });
    await key(wrapper, 'Enter');
    await key(wrapper, 'c', { metaKey: true });
    await key(wrapper, 'Backspace');
    await key(wrapper, 'Escape');
    expect(wrapper.emitted('copy').map(([it]) => it.id)).toEqual(['i3', 'i3']);
    expect(wrapper.emitted('delete')[0][0].id).toBe('i3');
    expect(wrapper.emitted('clearSelection')).toHaveLength(1);
  });

  it('Escape in select mode empties the selection, then leaves select mode', async () => {
    const wrapper = grid({ bulkSelectMode: true, bulkSelectedIds: ['i1'] });
    await key(wrapper, 'Escape');
    expect(wrapper.emitted('update:bulkSelectedIds')).toEqual([[[]]]);
    await wrapper.setProps({ bulkSelectedIds: [] });
    await key(wrapper, 'Enter');
    await key(wrapper, 'Escape');
    expect(wrapper.emitted('exit-bulk-select')).toHaveLength(1);
    expect(wrapper.emitted('copy')).toBeUndefined();
  });

  it('bulk bar sends the selected items in the given order; card clicks toggle', async () => {
    const wrapper = grid({ bulkSelectMode: true, bulkSelectedIds: ['i4', 'i1'] });
    await wrapper.get('.bulk-bar button[title="library.grid.bulkDelete"]').trigger('click');
    expect(wrapper.emitted('bulk-delete')[0][0].map((it) => it.id)).toEqual(['i1', 'i4']);
    await wrapper.get('[data-gif-id="i4"]').trigger('click');
    await wrapper.get('[data-gif-id="i2"]').trigger('click');
    expect(wrapper.emitted('update:bulkSelectedIds')).toEqual([[['i1']], [['i4', 'i1', 'i2']]]);
    expect(wrapper.emitted('select')).toBeUndefined();
  });

  it('keeps a copied card in place for 3 seconds, restarted by a new copy', async () => {
    vi.useFakeTimers();
    const [a, b, c] = [item('a'), item('b'), item('c')];
    const wrapper = grid({ items: [a, b, c], selectedId: 'b' });
    await key(wrapper, 'Enter');
    const n = item('n');
    await wrapper.setProps({ items: [n, a, b, c] });
    expect(wrapper.vm.displayed.map((it) => it.id)).toEqual(['n', 'b', 'a', 'c']);
    vi.advanceTimersByTime(2000);
    await key(wrapper, 'Enter');
    vi.advanceTimersByTime(2000);
    expect(wrapper.vm.displayed.map((it) => it.id)).toEqual(['n', 'b', 'a', 'c']);
    vi.advanceTimersByTime(1000);
    expect(wrapper.vm.displayed.map((it) => it.id)).toEqual(['n', 'a', 'b', 'c']);
  });

  it('never freezes when freezing is off', async () => {
    const wrapper = grid({
      items: [item('a'), item('b')],
      selectedId: 'b',
      freezeReorderOnCopy: false,
    });
    await key(wrapper, 'Enter');
    await wrapper.setProps({ items: [item('n'), item('a'), item('b')] });
    expect(wrapper.vm.displayed.map((it) => it.id)).toEqual(['n', 'a', 'b']);
  });

  it('renders again only the cards an edit, the pointer or a menu concerns', async () => {
    const list = items(12);
    const wrapper = grid({ items: list });
    const renders = [];
    // Each card's renders from here on, by the id of the item it shows.
    for (const card of wrapper.findAllComponents(GifGridCard)) {
      onEachRender(card.vm.$, (instance) => renders.push(instance.props.item.id));
    }
    expect(renders).toEqual([]);
    const edited = list.slice();
    edited[3] = { ...list[3], tags: ['cat'] };
    await wrapper.setProps({ items: edited });
    expect(renders).toEqual(['i3']);
    expect(wrapper.get('[data-gif-id="i3"] .tag-badge').text()).toBe('cat');

    renders.length = 0;
    await wrapper.get('[data-gif-id="i5"]').trigger('mouseenter');
    await wrapper.get('[data-gif-id="i5"]').trigger('mouseleave');
    expect(renders).toEqual(['i5', 'i5']);

    renders.length = 0;
    await wrapper.get('[data-gif-id="i7"]').trigger('contextmenu', { clientX: 50, clientY: 50 });
    expect(renders).toEqual(['i7']);
    expect(wrapper.get('[data-gif-id="i7"]').classes()).toContain('hovered');
  });

  it('renders only the visible rows of a large library', () => {
    const wrapper = grid({ items: items(100000) });
    const cards = wrapper.findAll('.gif-card');
    expect(cards.length).toBeGreaterThan(0);
    expect(cards.length).toBeLessThan(200);
  });

  it('a card copies on a double click and from its hover actions, and opens its item’s menu', async () => {
    const wrapper = grid();
    const card = wrapper.get('[data-gif-id="i2"]');
    await card.trigger('dblclick');
    expect(wrapper.find('.card-actions').exists()).toBe(false);
    await card.trigger('mouseenter');
    await card.get('.card-actions button[title="library.grid.copyShortcut"]').trigger('click');
    expect(wrapper.emitted('copy').map(([it]) => it.id)).toEqual(['i2', 'i2']);
    await card.get('.card-actions .more').trigger('click');
    expect(document.querySelector('.pelo-more-menu')).not.toBeNull();
    await card.trigger('mouseleave');
    expect(wrapper.findAll('.gif-card.hovered').map((c) => c.attributes('data-gif-id'))).toEqual([
      'i2', // its menu is open
    ]);
    expect(wrapper.emitted('select')).toBeUndefined();

    // In select mode a double click copies nothing and the check box toggles the card.
    await wrapper.setProps({ bulkSelectMode: true });
    await card.trigger('dblclick');
    await card.get('.check').trigger('click');
    expect(wrapper.emitted('copy')).toHaveLength(2);
    expect(wrapper.emitted('update:bulkSelectedIds')).toEqual([[['i2']]]);
  });

  it('a tag toggle from the menu closes it with the edit, or after a moment without one', async () => {
    vi.useFakeTimers();
    const wrapper = grid({ items: [item('a'), item('b')] });
    const open = async (id) => {
      await wrapper.get(`[data-gif-id="${id}"]`).trigger('contextmenu', { clientX: 9, clientY: 9 });
      return document.querySelector('.pelo-more-menu');
    };
    const click = async (menu, text) => {
      [...menu.querySelectorAll('button')].find((b) => b.textContent.includes(text)).click();
      await wrapper.vm.$nextTick();
    };
    let menu = await open('a');
    await click(menu, 'Favorite');
    await click(menu, 'Favorite'); // a second click while it waits asks for nothing
    expect(wrapper.emitted('favorite').map(([it]) => it.id)).toEqual(['a']);
    expect(document.querySelector('.pelo-more-menu')).not.toBeNull();
    await wrapper.setProps({ items: [item('a', { tags: ['favorite'] }), item('b')] });
    expect(document.querySelector('.pelo-more-menu')).toBeNull();

    menu = await open('b');
    await click(menu, 'Hide GIF');
    expect(wrapper.emitted('toggle-hidden').map(([it]) => it.id)).toEqual(['b']);
    vi.advanceTimersByTime(99);
    await wrapper.vm.$nextTick();
    expect(document.querySelector('.pelo-more-menu')).not.toBeNull();
    vi.advanceTimersByTime(1);
    await wrapper.vm.$nextTick();
    expect(document.querySelector('.pelo-more-menu')).toBeNull();
    await open('a');
    expect(document.querySelector('.pelo-more-menu')).not.toBeNull(); // its timer is gone
    vi.advanceTimersByTime(1000);
    await wrapper.vm.$nextTick();
    expect(document.querySelector('.pelo-more-menu')).not.toBeNull();
  });

  it('more menu reports for its item and opens the tag menu', async () => {
    const wrapper = grid({ items: [item('a', { tags: ['favorite'], hasTransparency: true })] });
    await wrapper.get('[data-gif-id="a"]').trigger('contextmenu', { clientX: 300, clientY: 300 });
    const menu = document.querySelector('.pelo-more-menu');
    expect(menu.textContent).toContain('Unfavorite');
    expect(menu.textContent).toContain('Stickers');
    [...menu.querySelectorAll('button')].find((b) => b.textContent.includes('Edit tags')).click();
    await wrapper.vm.$nextTick();
    expect(document.querySelector('.pelo-more-menu')).toBeNull();
    expect(document.querySelector('.tag-quick-menu')).not.toBeNull();
  });
});

describe('arrangeDisplayed', () => {
  const ids = (list) => list.map((it) => it.id);
  it('fills free positions, drops leftovers, appends extra items', () => {
    const old = ['a', 'b', 'c', 'd'].map((id) => item(id));
    expect(
      ids(
        arrangeDisplayed(
          old,
          ['d', 'a'].map((id) => item(id)),
          new Set(['d']),
        ),
      ),
    ).toEqual(['a', 'd']);
    expect(
      ids(
        arrangeDisplayed(
          old,
          ['x', 'y', 'z', 'w', 'b', 'v'].map((id) => item(id)),
          new Set(['b']),
        ),
      ),
    ).toEqual(['x', 'b', 'y', 'z', 'w', 'v']);
    expect(ids(arrangeDisplayed(old, [item('q')], new Set(['gone'])))).toEqual(['q']);
  });
});
