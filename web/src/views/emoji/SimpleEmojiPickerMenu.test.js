import { mount } from '@vue/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import SimpleEmojiPickerMenu from './SimpleEmojiPickerMenu.vue';
import { emojiCatalog, emojiCategories, emojiSymbolHref } from './emoji.js';

afterEach(() => {
  vi.restoreAllMocks();
  document.body.innerHTML = '';
});

const picker = async (props) => {
  const wrapper = mount(SimpleEmojiPickerMenu, {
    props: { visible: true, position: { x: 5, y: 5 }, ...props },
    attachTo: document.body,
  });
  await new Promise((r) => setTimeout(r, 0));
  return wrapper;
};
const root = () => document.querySelector('.emoji-picker');
const click = (selector) => root().querySelector(selector).click();

// Whole-component renders are slow in the test DOM when every suite runs at once.
describe('SimpleEmojiPickerMenu', { timeout: 20000 }, () => {
  it('keeps 12 pixels from every window edge', async () => {
    vi.spyOn(HTMLElement.prototype, 'offsetWidth', 'get').mockReturnValue(300);
    vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockReturnValue(400);
    await picker();
    expect(root().style.left).toBe('12px');
    expect(root().style.top).toBe('12px');
    document.body.innerHTML = '';
    await picker({ position: { x: window.innerWidth - 50, y: 20 } });
    expect(root().style.left).toBe(`${window.innerWidth - 300 - 12}px`);
  });

  it('tones tone-capable entries only, then selects and closes', async () => {
    const wrapper = await picker();
    click('.tone[title="Medium"]');
    await wrapper.vm.$nextTick();
    click('.option[aria-label="Select Thumbs Up"]');
    click('.option[aria-label="Select Dog Face"]');
    expect(wrapper.emitted('select')).toEqual([
      [{ type: 'emoji', value: '👍🏽' }],
      [{ type: 'emoji', value: '🐶' }],
    ]);
    expect(wrapper.emitted('close')).toHaveLength(2);
  });

  it('lists every category with a section and tones the cook after its first code point', async () => {
    const wrapper = await picker();
    const sections = [...root().querySelectorAll('section[data-category]')];
    expect(sections.map((s) => s.dataset.category)).toEqual(emojiCategories.map((c) => c.name));
    sections.forEach((section) =>
      expect(section.querySelectorAll('.option').length).toBe(
        emojiCatalog.filter((e) => e.category === section.dataset.category).length,
      ),
    );
    click('.tone[title="Dark"]');
    await wrapper.vm.$nextTick();
    click('.option[aria-label="Select Cook"]');
    const cook = wrapper.emitted('select')[0][0].value;
    expect(cook).toBe('🧑\u{1F3FF}\u200d🍳');
    expect(emojiSymbolHref(cook)).toBe('#emoji-symbol-emoji_u1f9d1_1f3ff_200d_1f373');
  });

  it('highlights the fallback for a tag without decoration; search results are untoned', async () => {
    const wrapper = await picker({ selectedDecoration: '' });
    expect(root().querySelector('.option.active').getAttribute('aria-label')).toBe(
      'Select NEW Button',
    );
    click('.tone[title="Dark"]');
    const input = root().querySelector('input');
    input.value = 'thumbs up';
    input.dispatchEvent(new Event('input'));
    await wrapper.vm.$nextTick();
    expect(root().querySelector('.tones')).toBeNull();
    const options = root().querySelectorAll('.option');
    expect(options).toHaveLength(1);
    options[0].click();
    expect(wrapper.emitted('select')[0][0].value).toBe('👍');
  });

  it('draws the first section at once and each other one as it comes near', async () => {
    // Without the picture sheet every drawn icon shows its emoji as text; one still waiting to be
    // drawn shows nothing.
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.stubGlobal(
      'fetch',
      vi.fn(() => Promise.reject(new TypeError('Load failed'))),
    );
    const settle = async () => {
      for (let i = 0; i < 5; i += 1) await new Promise((r) => setTimeout(r, 0));
    };
    const observers = [];
    vi.stubGlobal(
      'IntersectionObserver',
      class {
        constructor(callback, options) {
          Object.assign(this, { callback, options, targets: new Set() });
          observers.push(this);
        }
        observe(target) {
          this.targets.add(target);
        }
        unobserve(target) {
          this.targets.delete(target);
        }
        disconnect() {
          this.targets.clear();
        }
      },
    );
    try {
      const wrapper = await picker();
      await settle();
      const waiting = (name) =>
        [...root().querySelectorAll(`[data-category="${name}"] .simple-emoji-icon`)].filter(
          (icon) => !icon.textContent,
        ).length;
      const [first, second, last] = [0, 1, emojiCategories.length - 1].map(
        (i) => emojiCategories[i].name,
      );
      expect(waiting(first)).toBe(0);
      expect(waiting(second)).toBeGreaterThan(0);
      const [observer] = observers;
      // The list's scrolling element: the custom scrollbar's viewport.
      expect(observer.options.root).toBe(
        root().querySelector('.list [data-overlayscrollbars-viewport]'),
      );
      expect(observer.targets.size).toBe(emojiCategories.length);
      const section = root().querySelector(`[data-category="${last}"]`);
      observer.callback([{ target: section, isIntersecting: true }]);
      await settle();
      expect(waiting(last)).toBe(0);
      expect(waiting(second)).toBeGreaterThan(0);
      expect(observer.targets.has(section)).toBe(false);
      // Closed, it stops watching; opened again, it starts over.
      await wrapper.setProps({ visible: false });
      expect(observer.targets.size).toBe(0);
      await wrapper.setProps({ visible: true });
      await wrapper.vm.$nextTick();
      expect(waiting(last)).toBeGreaterThan(0);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('closes on a click outside and stops listening when unmounted', async () => {
    const remove = vi.spyOn(document, 'removeEventListener');
    const wrapper = await picker();
    root().click();
    expect(wrapper.emitted('close')).toBeUndefined();
    document.body.click();
    expect(wrapper.emitted('close')).toHaveLength(1);
    wrapper.unmount();
    expect(remove).toHaveBeenCalledWith('click', expect.any(Function));
  });
});
