import { flushPromises, mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { i18n } from '../../i18n/index.js';
import { installPageDouble, rejectWith } from '../../test/pageDouble.js';
import { useGifStore } from '../../stores/gif.js';
import DuplicateManager from './DuplicateManager.vue';
import { locationLabel, sizeText, sortGroups } from './duplicateFormat.js';

describe('duplicate texts and order', () => {
  it.each([
    [0, '0 kB'],
    [327680, '320 kB'],
    [1048575, '1,024 kB'],
    [1048576, '1 MB'],
    [1572864, '1.5 MB'],
  ])('%i bytes read %s', (bytes, text) => {
    expect(sizeText(bytes, 'en')).toBe(text);
  });

  const folders = [
    { id: 'f1', path: '/home/me/gifs/' },
    { id: 'f2', path: '/home/me/gifs/work', displayName: 'Work' },
    { id: 'f3', path: 'C:\\Users\\me\\Pics' },
  ];
  it.each([
    ['/elsewhere/a.gif', '/elsewhere/a.gif'],
    ['/home/me/gifs/work/a.gif', 'Work/a.gif'],
    ['/home/me/gifs/sub/b.gif', 'gifs/sub/b.gif'],
    ['/home/me/gifsother/c.gif', '/home/me/gifsother/c.gif'],
    ['C:\\Users\\me\\Pics\\d.gif', 'Pics/d.gif'],
  ])('%s lies at %s', (path, label) => {
    expect(locationLabel(path, folders)).toBe(label);
  });

  const group = (id, sizes, name = 'a') => ({
    id,
    items: sizes.map((fileSize, i) => ({ id: `${id}${i}`, fileSize, fileName: name })),
  });
  it('orders by key, direction turned, ties by id ascending either way', () => {
    const groups = [
      group('c', [5, 5]),
      group('b', [10]),
      group('a', [4, 6]),
      group('d', [1, 1, 1], 'B'),
    ];
    expect(sortGroups(groups, 'size', false).map((g) => g.id)).toEqual(['a', 'b', 'c', 'd']);
    expect(sortGroups(groups, 'size', true).map((g) => g.id)).toEqual(['d', 'a', 'b', 'c']);
    expect(sortGroups(groups, 'count', false).map((g) => g.id)).toEqual(['d', 'a', 'c', 'b']);
    expect(sortGroups(groups, 'name', true).map((g) => g.id)).toEqual(['a', 'b', 'c', 'd']);
  });
});

const wireItem = (id, fileSize = 1024) => ({
  id,
  file_path: `/lib/${id}.gif`,
  file_name: `${id}.gif`,
  file_size: fileSize,
  date_added: '2026-01-01T00:00:00Z',
  tags: [],
  usage_count: 0,
  file_type: 'gif',
  width: 10,
  height: 10,
  frame_count: 3,
  duration_ms: 1500,
});
const RULES = {
  similar_file_name: false,
  same_frames: true,
  same_fps: false,
  same_dimensions: true,
  same_length: true,
  same_file_size: true,
  same_file_type: true,
};

let page;
let wrapper;
beforeEach(() => setActivePinia(createPinia()));
afterEach(() => {
  wrapper?.unmount();
  page?.uninstall();
});

async function showView(commands, rules = RULES) {
  page = installPageDouble({ commands: { update_app_settings: null, ...commands } });
  const store = useGifStore();
  store.appSettings = { ...store.appSettings, duplicate_rules: { ...rules } };
  wrapper = mount(DuplicateManager, {
    props: { show: true, embedded: true },
    attachTo: document.body,
    global: { plugins: [i18n], directives: { os: {} }, stubs: { GifThumbnail: true } },
  });
  await flushPromises();
  return store;
}
const tick = async (id) => {
  await wrapper.get(`[data-item="${id}"] .dup__tick`).trigger('click');
};
const confirmDeletion = async () => {
  await wrapper.get('.dup__delete').trigger('click');
  document.body.querySelector('.dup__confirm-ok').click();
  await flushPromises();
};

describe('DuplicateManager', () => {
  it('with every rule off searches nothing; the pop-over warns and cannot search', async () => {
    await showView({}, Object.fromEntries(Object.keys(RULES).map((k) => [k, false])));
    expect(page.invocations('find_duplicates')).toHaveLength(0);
    expect(wrapper.get('.dup__ready').text()).toContain('Ready to compare');
    await wrapper.get('.dup__rules-button').trigger('click');
    expect(wrapper.get('.dup__warning').text()).toBe('Enable at least one matching rule.');
    expect(wrapper.get('.dup__find').attributes('disabled')).toBeDefined();
  });

  it('searches on showing with the saved rules, saving them first; an empty answer reads zero', async () => {
    await showView({ find_duplicates: [] });
    expect(page.calls.filter((c) => c.kind === 'invoke').map((c) => c.name)).toEqual([
      'update_app_settings',
      'find_duplicates',
    ]);
    expect(page.argsOf('find_duplicates')).toEqual({ rules: RULES });
    expect(wrapper.get('.dup__empty').text()).toContain('No duplicates found');
    expect(wrapper.get('.dup__footer').text()).toContain('0 kB');
  });

  it('shows a failed search as its error text', async () => {
    await showView({ find_duplicates: rejectWith('Library not loaded') });
    expect(wrapper.get('.dup__error-text').text()).toBe('Library not loaded');
  });

  it('trashing one of three keeps the group; a partial failure keeps the failed file ticked', async () => {
    await showView({
      find_duplicates: [{ id: 'a:b:c', items: [wireItem('a'), wireItem('b'), wireItem('c')] }],
      delete_duplicate_gifs: ({ ids }) => ({
        deleted_ids: ids.filter((id) => id !== 'c'),
        failures: ids.includes('c') ? [{ id: 'c', error: 'busy' }] : [],
      }),
    });
    await tick('a');
    await confirmDeletion();
    expect(page.argsOf('delete_duplicate_gifs')).toEqual({ ids: ['a'] });
    expect(wrapper.findAll('.dup__item')).toHaveLength(2);
    expect(wrapper.get('.dup__operation').text()).toBe('Moved 1 files to Trash.');
    await tick('c');
    await tick('b');
    await confirmDeletion();
    expect(page.argsOf('delete_duplicate_gifs')).toEqual({ ids: ['c', 'b'] });
    // One file left: the group is gone, and so is the tick of its last copy.
    expect(wrapper.find('.dup__group').exists()).toBe(false);
    expect(wrapper.get('.dup__empty').exists()).toBe(true);
    expect(wrapper.get('.dup__operation').text()).toBe(
      'Deleted 1 files; 1 could not be moved to Trash.',
    );
    expect(wrapper.get('.dup__summary').text()).toBe('0 selected · 0 kB');
    expect(wrapper.get('.dup__delete').attributes('disabled')).toBeDefined();
  });

  it('a failed file of a group that stays shown stays ticked', async () => {
    await showView({
      find_duplicates: [{ id: 'a:b:c', items: [wireItem('a'), wireItem('b'), wireItem('c')] }],
      delete_duplicate_gifs: { deleted_ids: ['a'], failures: [{ id: 'b', error: 'busy' }] },
    });
    await tick('a');
    await tick('b');
    await confirmDeletion();
    expect(wrapper.findAll('.dup__item')).toHaveLength(2);
    expect(wrapper.get('[data-item="b"]').classes()).toContain('is-ticked');
    expect(wrapper.get('.dup__summary').text()).toBe('1 selected · 1 kB');
  });

  it('a new search keeps only ticks of files still in some group', async () => {
    const store = await showView({
      find_duplicates: [{ id: 'a:b', items: [wireItem('a'), wireItem('b')] }],
    });
    await tick('a');
    await tick('b');
    page.answer('find_duplicates', [{ id: 'b:c', items: [wireItem('b'), wireItem('c')] }]);
    await wrapper.get('.dup__rules-button').trigger('click');
    await wrapper.get('.dup__find').trigger('click');
    await flushPromises();
    expect(wrapper.get('.dup__summary').text()).toBe('1 selected · 1 kB');
    expect(wrapper.find('.dup__rules').exists()).toBe(false);
    expect(store.appSettings.duplicate_rules).toEqual(RULES);
  });

  it('Escape cancels the confirmation first, then closes the preview', async () => {
    await showView({ find_duplicates: [{ id: 'a:b', items: [wireItem('a'), wireItem('b')] }] });
    await wrapper.get('[data-item="a"] .dup__preview').trigger('click');
    await tick('a');
    await wrapper.get('.dup__delete').trigger('click');
    const escape = async () => {
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
      await flushPromises();
    };
    expect(document.body.querySelector('.dup__confirm')).not.toBeNull();
    await escape();
    expect(document.body.querySelector('.dup__confirm')).toBeNull();
    expect(document.body.querySelector('.dup__preview-dialog')).not.toBeNull();
    await escape();
    expect(document.body.querySelector('.dup__preview-dialog')).toBeNull();
    expect(page.invocations('delete_duplicate_gifs')).toHaveLength(0);
  });
});
