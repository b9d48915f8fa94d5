import { mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import TagQuickMenu from './TagQuickMenu.vue';

let pinia;
beforeEach(() => {
  pinia = createPinia();
  setActivePinia(pinia);
  vi.spyOn(console, 'log').mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
  document.body.innerHTML = '';
});

const menu = (item) =>
  mount(TagQuickMenu, {
    props: { visible: true, item, allTags: ['cats', 'hidden', 'dogs', 'fun'] },
    global: { plugins: [pinia] },
    attachTo: document.body,
  });

async function type(wrapper, text) {
  const input = document.querySelector('.tag-quick-menu input');
  input.value = text;
  input.dispatchEvent(new Event('input'));
  input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));
  await wrapper.vm.$nextTick();
  return input;
}

describe('TagQuickMenu', () => {
  it('adds typed tags trimmed and lower-cased; reserved or present ones only empty the field', async () => {
    const wrapper = menu({ id: 'x', tags: ['fun', 'favorite'] });
    for (const text of ['HIDDEN', 'Fun']) {
      expect((await type(wrapper, text)).value).toBe('');
    }
    expect(wrapper.emitted('update-tags')).toBeUndefined();
    await type(wrapper, '  New Tag ');
    expect(wrapper.emitted('update-tags')).toEqual([['x', ['fun', 'favorite', 'new tag']]]);
  });

  it('lists current and quick tags without reserved ones; clicks add and remove', async () => {
    const wrapper = menu({ id: 'x', tags: ['fun', 'favorite'] });
    const buttons = [...document.querySelectorAll('.tag-quick-menu .tag')];
    expect(buttons.map((b) => b.textContent.replace(/[^a-z]/g, ''))).toEqual([
      'fun',
      'cats',
      'dogs',
    ]);
    buttons[0].click();
    buttons[1].click();
    expect(wrapper.emitted('update-tags')).toEqual([
      ['x', ['favorite']],
      ['x', ['fun', 'favorite', 'cats']],
    ]);
  });
});
