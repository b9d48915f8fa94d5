import { mount } from '@vue/test-utils';
import { defineComponent, h, ref, withDirectives } from 'vue';
import { describe, expect, it, vi } from 'vitest';
import { createOsDirective, osDirective, scrollbarOptions } from './os.js';

// Stands in for the scrollbar library: a viewport element and the options it was given.
function fakeLibrary() {
  const made = [];
  const create = vi.fn((el, options) => {
    const viewport = document.createElement('div');
    el.append(viewport);
    const instance = {
      options: vi.fn(),
      destroy: vi.fn(),
      elements: () => ({ viewport }),
      viewport,
      initial: options,
    };
    made.push(instance);
    return instance;
  });
  return { create, made };
}

describe('scrollbar options', () => {
  it('merges the value over the defaults, and its scrollbars over ours', () => {
    expect(scrollbarOptions(undefined)).toEqual({
      scrollbars: {
        theme: 'os-theme-pel-loma',
        autoHide: 'leave',
        autoHideDelay: 350,
        clickScroll: true,
      },
    });
    expect(
      scrollbarOptions({ overflow: { x: 'hidden' }, scrollbars: { autoHide: 'never' } }),
    ).toEqual({
      overflow: { x: 'hidden' },
      scrollbars: {
        theme: 'os-theme-pel-loma',
        autoHide: 'never',
        autoHideDelay: 350,
        clickScroll: true,
      },
    });
  });
});

describe('os directive', () => {
  it('creates one instance, reports scrolls, applies new options and cleans up', async () => {
    const library = fakeLibrary();
    const os = createOsDirective(library.create);
    const value = ref({ overflow: { x: 'hidden' } });
    const scrolls = [];
    const Host = defineComponent({
      setup: () => () =>
        withDirectives(h('div', { class: 'list', onOsScroll: (e) => scrolls.push(e.detail) }), [
          [os, value.value],
        ]),
    });
    const wrapper = mount(Host);
    expect(library.create).toHaveBeenCalledTimes(1);
    const [instance] = library.made;
    expect(instance.initial.overflow).toEqual({ x: 'hidden' });

    instance.viewport.scrollTop = 120;
    instance.viewport.dispatchEvent(new Event('scroll'));
    expect(scrolls).toEqual([{ scrollTop: 120, scrollLeft: 0 }]);

    value.value = { overflow: { x: 'scroll' } };
    await wrapper.vm.$nextTick();
    expect(instance.options).toHaveBeenLastCalledWith(
      scrollbarOptions({ overflow: { x: 'scroll' } }),
    );

    wrapper.unmount();
    expect(instance.destroy).toHaveBeenCalledTimes(1);
    instance.viewport.dispatchEvent(new Event('scroll'));
    expect(scrolls).toHaveLength(1);
  });
});

describe('os directive on the real scrollbar library', () => {
  it('mounts, raises os-scroll from the viewport and unmounts', async () => {
    const scrolls = [];
    const Host = defineComponent({
      setup: () => () =>
        withDirectives(
          h('div', { onOsScroll: (e) => scrolls.push(e.detail) }, [h('p', 'content')]),
          [[osDirective, { overflow: { x: 'hidden' } }]],
        ),
    });
    const wrapper = mount(Host, { attachTo: document.body });
    const viewport =
      wrapper.element.querySelector('[data-overlayscrollbars-viewport]') ?? wrapper.element;
    viewport.dispatchEvent(new Event('scroll'));
    expect(scrolls).toEqual([{ scrollTop: 0, scrollLeft: 0 }]);
    expect(() => wrapper.unmount()).not.toThrow();
  });
});
