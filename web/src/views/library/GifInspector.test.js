import { mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installPageDouble, rejectWith } from '../../test/pageDouble.js';
import GifInspector from './GifInspector.vue';
import { createI18n } from 'vue-i18n';
import { messagesFor } from '../../i18n/index.js';

const base = {
  id: 'g1',
  fileName: 'cat.gif',
  filePath: '/g/cat.gif',
  fileSize: 1536,
  usageCount: 2,
  indexed: true,
  tags: [],
};

let pinia;
let page;
beforeEach(() => {
  pinia = createPinia();
  setActivePinia(pinia);
  page = installPageDouble({ commands: {} });
});
afterEach(() => {
  page.uninstall();
  vi.restoreAllMocks();
  document.body.innerHTML = '';
});

const panel = (item, allTags = []) =>
  mount(GifInspector, {
    props: { item: { ...base, ...item }, allTags },
    global: { plugins: [pinia] },
    attachTo: document.body,
  });
const meta = (w) =>
  Object.fromEntries(w.findAll('dd').map((d) => [d.classes()[0].replace('meta-', ''), d.text()]));

describe('GifInspector', () => {
  it.each([
    [
      { width: 0, height: 5, frameCount: 3, durationMs: 0 },
      { size: '1.5 KB', frames: '3', usage: '2', added: 'Unknown' },
    ],
    [
      { width: 4, height: 5, frameCount: 10, durationMs: 999 },
      { dimensions: '4 × 5', frames: '10', length: '0:00', fps: '10' },
    ],
  ])('metadata rows of %o', (item, expected) => {
    expect(meta(panel(item))).toMatchObject(expected);
    const rows = Object.keys(meta(panel(item)));
    if (!item.width) expect(rows).not.toContain('dimensions');
    if (!item.durationMs) expect(rows).not.toContain('length');
  });

  it('keeps reserved tags through edits and hides or shows', async () => {
    const wrapper = panel({ tags: ['funny', 'favorite', 'cats'] });
    const chips = wrapper.findAll('.tag-chip');
    expect(chips.map((c) => c.find('.tag-text').text())).toEqual(['funny', 'cats']);
    await chips[1].get('.remove').trigger('click');
    await wrapper.get('button.hide').trigger('click');
    expect(wrapper.emitted('update-tags').map(([, tags]) => tags)).toEqual([
      ['funny', 'favorite'],
      ['funny', 'favorite', 'cats', 'hidden'],
    ]);
    const hidden = panel({ tags: ['funny', 'hidden', 'favorite', 'hidden'] });
    await hidden.get('button.hide').trigger('click');
    expect(hidden.emitted('update-tags')[0][1]).toEqual(['funny', 'favorite']);
  });

  it('sticker toggle: shown for transparent items, reports only on success', async () => {
    expect(panel({}).find('button.sticker').exists()).toBe(false);
    page.answer('mark_as_sticker', null);
    const wrapper = panel({ hasTransparency: true });
    await wrapper.get('button.sticker').trigger('click');
    await page.flush();
    expect(page.argsOf('mark_as_sticker')).toEqual({ itemId: 'g1' });
    expect(wrapper.emitted('update-sticker')[0][1]).toBe(true);
    page.answer('unmark_as_sticker', rejectWith('nope'));
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const sticker = panel({ isSticker: true });
    await sticker.get('button.sticker').trigger('click');
    await page.flush();
    expect(sticker.emitted('update-sticker')).toBeUndefined();
  });

  it.each([
    ['linux', 'Show in folder'],
    ['mac', 'Show in Finder'],
  ])('on %s titles the reveal button %j', (platform, title) => {
    const catalogue = createI18n({
      legacy: false,
      locale: 'en',
      messages: { en: messagesFor('en', platform) },
    });
    const wrapper = mount(GifInspector, {
      props: { item: base, allTags: [] },
      global: { plugins: [pinia, catalogue] },
      attachTo: document.body,
    });
    expect(wrapper.get('button.reveal').attributes('title')).toBe(title);
  });

  it('reveal failure shows the error text', async () => {
    page.answer('reveal_in_folder', rejectWith('No such file'));
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const wrapper = panel({});
    await wrapper.get('button.reveal').trigger('click');
    await page.flush();
    expect(console.error).toHaveBeenCalledWith('Failed to reveal in finder:', 'No such file');
  });
});
