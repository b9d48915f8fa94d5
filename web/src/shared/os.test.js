import { mount } from '@vue/test-utils';
import { defineComponent, h, ref, withDirectives } from 'vue';
import { describe, expect, it, vi } from 'vitest';
import {
  createOsDirective,
  mutationsInside,
  osDirective,
  scrollbarOptions,
  warmScrollbars,
} from './os.js';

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

describe('os-scroll positions', () => {
  it('reads each position of the viewport only when a listener asks for it, once', () => {
    const library = fakeLibrary();
    const os = createOsDirective(library.create);
    const tops = [];
    const Host = defineComponent({
      setup: () => () =>
        withDirectives(
          h('div', {
            onOsScroll: (e) => tops.push(e.detail.scrollTop, e.detail.scrollTop),
          }),
          [[os, {}]],
        ),
    });
    const wrapper = mount(Host);
    const { viewport } = library.made[0];
    const reads = { top: 0, left: 0 };
    Object.defineProperty(viewport, 'scrollTop', {
      get: () => ((reads.top += 1), 40),
    });
    Object.defineProperty(viewport, 'scrollLeft', {
      get: () => ((reads.left += 1), 0),
    });
    viewport.dispatchEvent(new Event('scroll'));
    expect(tops).toEqual([40, 40]);
    expect(reads).toEqual({ top: 1, left: 0 });
    wrapper.unmount();
  });
});

describe('mutationsInside', () => {
  it.each([
    ['a row added to the table', (table) => table, true],
    ['a cell inside a row', (table) => table.querySelector('span'), true],
    ['a text inside a cell', (table) => table.querySelector('span').firstChild, true],
    ['the viewport around the table', (table) => table.parentElement, false],
  ])('%s', (_, target, ignored) => {
    const viewport = document.createElement('div');
    viewport.innerHTML = '<div class="table"><div class="row"><span>text</span></div></div>';
    const table = viewport.querySelector('.table');
    expect(mutationsInside('.table')({ target: target(table) })).toBe(ignored);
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

describe('readying the scrollbars ahead', () => {
  it('makes one instance and removes it with its element, and a failure costs nothing', () => {
    const { create, made } = fakeLibrary();
    const before = document.body.innerHTML;
    warmScrollbars(document, create);
    expect(made).toHaveLength(1);
    expect(made[0].destroy).toHaveBeenCalledTimes(1);
    expect(document.body.innerHTML).toBe(before);
    const failing = () => {
      throw new Error('no layout');
    };
    expect(() => warmScrollbars(document, failing)).not.toThrow();
    expect(document.body.innerHTML).toBe(before);
  });
});
