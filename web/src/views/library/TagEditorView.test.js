import { mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installPageDouble } from '../../test/pageDouble.js';
import { useGifStore } from '../../stores/gif.js';
import TagEditorView from './TagEditorView.vue';

let pinia;
let page;
beforeEach(() => {
  pinia = createPinia();
  setActivePinia(pinia);
  page = installPageDouble({ commands: { save_snapshot: null } });
});
afterEach(() => {
  page.uninstall();
  document.body.innerHTML = '';
});

const editor = (props) =>
  mount(TagEditorView, { props, global: { plugins: [pinia] }, attachTo: document.body });

describe('TagEditorView', () => {
  it.each([
    ['  Funny ', [[['b', 'funny']]]],
    ['Favorite', undefined],
    ['b', undefined],
  ])('typing %j', async (text, emitted) => {
    const wrapper = editor({ tags: ['b'] });
    const input = wrapper.get('input');
    await input.setValue(text);
    await input.trigger('keydown', { key: 'Enter' });
    expect(wrapper.emitted('update')).toEqual(emitted);
    expect(input.element.value).toBe('');
  });

  it('collapses beyond ten tags and offers five quick adds', async () => {
    const tags = Array.from({ length: 12 }, (_, i) => `t${i}`);
    const wrapper = editor({ tags });
    expect(wrapper.findAll('.tag-chip')).toHaveLength(10);
    expect(wrapper.get('.more').text()).toBe('All tags... (2 more)');
    await wrapper.get('.more').trigger('click');
    expect(wrapper.findAll('.tag-chip')).toHaveLength(12);
    const quick = editor({ tags: ['b'], allTags: ['a', 'b', 'c', 'd', 'e', 'f', 'g'] });
    expect(quick.findAll('.quick-tag').map((b) => b.text())).toEqual(['a', 'c', 'd', 'e', 'f']);
  });

  it('stores the emoji picked for a tag', async () => {
    const store = useGifStore();
    const wrapper = editor({ tags: ['pizza'] });
    expect(wrapper.get('.simple-emoji-icon').attributes('aria-label')).toBe('🍕');
    await wrapper.get('.tag-emoji').trigger('contextmenu', { clientX: 5, clientY: 5 });
    const option = document.querySelector('.emoji-picker button[aria-label="Select Fire"]');
    option.click();
    await wrapper.vm.$nextTick();
    expect(store.tagColors.pizza).toBe('emoji:🔥');
    expect(document.querySelector('.emoji-picker')).toBeNull();
  });
});
