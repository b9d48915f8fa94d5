import { afterEach, describe, expect, it, vi } from 'vitest';
import { defineComponent, h, nextTick, ref } from 'vue';
import { mount } from '@vue/test-utils';
import { usePanelResizer } from './panelResizer.js';
import { useGuidedTour } from './guidedTour.js';
import { isEditableTextTarget } from './shellPresence.js';
import { describeDestination } from './destinations.js';

afterEach(() => {
  localStorage.clear();
  document.body.innerHTML = '';
  vi.useRealTimers();
});

function withResizer(options) {
  let resizer;
  const wrapper = mount(
    defineComponent({ setup: () => ((resizer = usePanelResizer(options)), () => h('div')) }),
  );
  return { wrapper, resizer };
}

describe('panel resizer', () => {
  it.each([
    ['a stored width inside the limits', '300', 300],
    ['a stored width outside the limits', '900', 240],
    ['a stored text that is no number', 'wide', 240],
  ])('takes %s only when it fits', (_, stored, expected) => {
    localStorage.setItem('k', stored);
    const { resizer, wrapper } = withResizer({
      min: 180,
      max: 400,
      defaultWidth: 240,
      storageKey: 'k',
    });
    expect(resizer.width.value).toBe(expected);
    wrapper.unmount();
  });

  it('stops a drag at the limit and widens a right panel dragged to the left', () => {
    const left = withResizer({ min: 180, max: 400, defaultWidth: 240, storageKey: 'k' });
    left.resizer.startDrag({ clientX: 100, preventDefault() {} });
    document.dispatchEvent(new MouseEvent('mousemove', { clientX: 600 }));
    document.dispatchEvent(new MouseEvent('mouseup'));
    expect(left.resizer.width.value).toBe(400);
    expect(localStorage.getItem('k')).toBe('400');
    left.wrapper.unmount();

    const right = withResizer({ min: 250, max: 500, defaultWidth: 320, side: 'right' });
    right.resizer.startDrag({ clientX: 500, preventDefault() {} });
    document.dispatchEvent(new MouseEvent('mousemove', { clientX: 450 }));
    expect(right.resizer.width.value).toBe(370);
    right.wrapper.unmount();
  });
});

describe('guided tour', () => {
  function withTour(folders) {
    const count = ref(folders);
    let guide;
    const wrapper = mount(
      defineComponent({
        setup: () => {
          guide = useGuidedTour({
            folderCount: () => count.value,
            duplicatesEnabled: () => false,
            giphyEnabled: () => false,
            t: (k) => k,
          });
          return () => h('div');
        },
      }),
    );
    return { guide, count, wrapper };
  }
  const target = (name) => {
    const el = document.createElement('button');
    el.dataset.tourTarget = name;
    document.body.append(el);
  };
  const frame = () => new Promise((resolve) => setTimeout(resolve, 20));

  it('starts at add-folder, skips a missing step, and stays dismissed after Next on the last', async () => {
    ['add-folder', 'search-input', 'menu-button'].forEach(target);
    const { guide, count } = withTour(0);
    guide.mount();
    await frame();
    expect(guide.current.value.id).toBe('add-folder');
    count.value = 1;
    await nextTick();
    await frame();
    expect(guide.current.value.id).toBe('search');
    guide.next();
    expect(guide.current.value.id).toBe('menu');
    guide.next();
    expect(guide.shown.value).toBe(false);
    expect(localStorage.getItem('pel-loma-guided-tour-dismissed')).toBe('true');
    const again = withTour(0);
    again.guide.mount();
    await frame();
    expect(again.guide.shown.value).toBe(false);
  });
});

describe('helpers', () => {
  it('tells editable text targets', () => {
    document.body.innerHTML =
      '<input id="a"><input id="b" readonly><textarea id="c" disabled></textarea><div contenteditable="true"><span id="d"></span></div><div id="e"></div>';
    const results = ['a', 'b', 'c', 'd', 'e'].map((id) =>
      isEditableTextTarget(document.getElementById(id)),
    );
    expect(results).toEqual([true, false, false, true, false]);
  });

  it.each([
    ['folder:/nowhere/memes', 'memes'],
    ['folder:/nowhere/', 'Folder'],
    ['folder:/lib', 'Library'],
  ])('titles %s as %s', (destination, title) => {
    expect(
      describeDestination(destination, { folders: [{ path: '/lib', displayName: 'Library' }] })
        .title,
    ).toBe(title);
  });

  it('shows a tag decoration beside the tag title', () => {
    expect(describeDestination('tag:cat', { tagColors: { cat: 'emoji:🐱' } })).toMatchObject({
      title: 'cat',
      emoji: '🐱',
    });
  });
});
