import { mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useGifStore } from '../../stores/gif.js';
import GifThumbnail from './GifThumbnail.vue';

const item = (extra = {}) => ({
  id: 'a',
  fileName: 'a.gif',
  filePath: '/g/a.gif',
  previewPath: '/p/a.png',
  indexed: true,
  ...extra,
});

let pinia;
beforeEach(() => {
  pinia = createPinia();
  setActivePinia(pinia);
});
afterEach(() => vi.useRealTimers());

async function thumb(props) {
  const wrapper = mount(GifThumbnail, {
    props: { item: item(), ...props },
    global: { plugins: [pinia] },
  });
  await wrapper.vm.$nextTick();
  return wrapper;
}
const shown = (w) =>
  w
    .findAll('img')
    .filter((img) => img.element.style.display !== 'none')
    .map((img) => img.classes()[0]);

describe('GifThumbnail', () => {
  it('waits out the hover delay, stops on leave and keeps the animation address', async () => {
    vi.useFakeTimers();
    useGifStore().appSettings.gif_hover_delay_ms = 500;
    const wrapper = await thumb();
    expect(wrapper.classes()).toEqual(
      expect.arrayContaining(['gif-thumbnail', 'loaded', 'size-medium', 'ph-no-capture']),
    );
    expect(wrapper.get('img.still').attributes('src')).toBe('asset://localhost/%2Fp%2Fa.png');
    await wrapper.trigger('mouseenter');
    vi.advanceTimersByTime(499);
    await wrapper.vm.$nextTick();
    expect(shown(wrapper)).toEqual(['still']);
    vi.advanceTimersByTime(1);
    await wrapper.vm.$nextTick();
    expect(shown(wrapper)).toEqual(['animation']);
    expect(wrapper.get('img.animation').attributes('src')).toBe('asset://localhost/%2Fg%2Fa.gif');
    await wrapper.trigger('mouseleave');
    expect(shown(wrapper)).toEqual(['still']);
    expect(wrapper.find('img.animation').exists()).toBe(true);
  });

  it('shows the picture from its first render', () => {
    const wrapper = mount(GifThumbnail, { props: { item: item() }, global: { plugins: [pinia] } });
    expect(wrapper.classes()).toContain('loaded');
    expect(wrapper.find('img.still').exists()).toBe(true);
    expect(wrapper.text()).not.toContain('Loading');
  });

  it('unindexed items wait; indexing them loads', async () => {
    const wrapper = await thumb({ item: item({ indexed: false }) });
    expect(wrapper.text()).toContain('Need to be indexed');
    expect(wrapper.classes()).toContain('unindexed');
    await wrapper.setProps({ item: item({ indexed: true }) });
    expect(wrapper.classes()).toContain('loaded');
  });

  it.each([
    // case, mode, item, failing image, resulting state, still picture present afterwards
    ['gif falls back to the preview', 'gif', item(), 'animation', 'loaded', true],
    [
      'gif without a preview fails',
      'gif',
      item({ previewPath: undefined }),
      'animation',
      'error',
      false,
    ],
    ['preview plays the file instead', 'preview', item(), 'still', 'loaded', true],
  ])('%s', async (_case, mode, it0, failing, state, still) => {
    const wrapper = await thumb({ mode, item: it0 });
    await wrapper.get(`img.${failing === 'animation' ? 'animation' : 'still'}`).trigger('error');
    expect(wrapper.classes()).toContain(state);
    expect(wrapper.find('img.still').exists()).toBe(still);
    if (mode === 'preview') expect(shown(wrapper)).toEqual(['animation']);
  });

  it('a still picture failing after the animation existed is an error', async () => {
    const wrapper = await thumb();
    await wrapper.trigger('mouseenter');
    await wrapper.trigger('mouseleave');
    await wrapper.get('img.still').trigger('error');
    expect(wrapper.text()).toContain('Preview unavailable');
  });
});
