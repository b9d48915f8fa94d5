import { mount } from '@vue/test-utils';
import { describe, expect, it } from 'vitest';
import IndexingStatusBar from './IndexingStatusBar.vue';

const bar = (props) => mount(IndexingStatusBar, { props: { isVisible: true, ...props } });

describe('IndexingStatusBar', () => {
  it.each([
    // current, total, fill width, sweeping, count text
    [3, 0, '', true, 'Scanning…'],
    [7, 5, '100%', false, '7 / 5'],
    [1, 3, '33%', false, '1 / 3'],
    [2, 3, '67%', false, '2 / 3'],
  ])('%i of %i', (currentCount, totalCount, width, sweeping, text) => {
    const wrapper = bar({ currentCount, totalCount });
    const fill = wrapper.get('.pelo-status-bar__fill');
    expect(fill.element.style.width).toBe(width);
    expect(fill.classes().includes('is-indeterminate')).toBe(sweeping);
    expect(wrapper.get('.pelo-status-bar__count').text()).toBe(text);
  });

  it('names the run, the folder and the file name of Windows and POSIX paths, masked', () => {
    const windows = bar({
      mode: 'sync',
      currentFolder: 'Reactions',
      currentFile: 'C:\\gifs\\a.gif',
    });
    expect(windows.get('.pelo-status-bar__title').text()).toBe('Scanning for new GIFs');
    expect(windows.get('.pelo-status-bar__folder').text()).toBe('· Reactions');
    expect(windows.get('.pelo-status-bar__file').text()).toBe('· a.gif');
    expect(windows.get('.pelo-status-bar__file').classes()).toContain('ph-mask');
    expect(windows.get('.pelo-status-bar__folder').classes()).toContain('ph-mask');
    const posix = bar({ mode: 'index', currentFile: '/home/me/gifs/b.webp' });
    expect(posix.get('.pelo-status-bar__title').text()).toBe('Indexing GIFs');
    expect(posix.get('.pelo-status-bar__file').text()).toBe('· b.webp');
    expect(posix.find('.pelo-status-bar__folder').exists()).toBe(false);
  });

  it('emits cancel, and shows nothing while hidden', async () => {
    const wrapper = bar({});
    expect(wrapper.get('[role="status"]').attributes('aria-live')).toBe('polite');
    await wrapper.get('button').trigger('click');
    expect(wrapper.emitted('cancel')).toHaveLength(1);
    expect(bar({ isVisible: false }).find('.pelo-status-bar').exists()).toBe(false);
  });
});
