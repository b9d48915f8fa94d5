import { afterEach, describe, expect, it, vi } from 'vitest';
import { mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import ToolbarSearch from './ToolbarSearch.vue';
import ConfirmDialog from './ConfirmDialog.vue';
import { formatShortcut, searchHint } from './toolbarText.js';
import { i18n } from '../../i18n/index.js';
import { installPageDouble, rejectWith } from '../../test/pageDouble.js';

let page;
const mounted = [];
afterEach(() => {
  while (mounted.length) mounted.pop().unmount();
  page?.uninstall();
});

function mountToolbar(props = {}, commands = {}) {
  page = installPageDouble({
    commands: {
      get_app_settings: { search_shortcut: 'Cmd + Shift + F' },
      get_current_version: '1.26.22',
      get_current_architecture: 'x86_64',
      check_for_updates: null,
      open_settings_window: null,
      ...commands,
    },
  });
  const pinia = createPinia();
  setActivePinia(pinia);
  const wrapper = mount(ToolbarSearch, {
    props,
    attachTo: document.body,
    global: { plugins: [pinia, i18n] },
  });
  mounted.push(wrapper);
  return wrapper;
}

describe('formatShortcut', () => {
  it.each([
    ['Cmd + Shift + F', '⌘+Shift+F'],
    ['  command+k ', '⌘+k'],
    ['Ctrl+F', 'Ctrl+F'],
  ])('%s shows as %s', (text, shown) => expect(formatShortcut(text)).toBe(shown));
});

describe('searchHint', () => {
  it('shows Linux key names on Linux and the stored text elsewhere', () => {
    expect(searchHint('Cmd+F', 'linux')).toBe('Ctrl+F');
    expect(searchHint('Cmd+F', 'mac')).toBe('⌘+F');
  });
});

describe('ToolbarSearch', () => {
  it('emits the view switch only for the other mode, and not while disabled', async () => {
    const wrapper = mountToolbar({ viewMode: 'grid' });
    await wrapper.find('[data-mode="grid"]').trigger('click');
    await wrapper.find('[data-mode="list"]').trigger('click');
    expect(wrapper.emitted('toggle-view-mode')).toHaveLength(1);
    await wrapper.setProps({ externalMode: 'search' });
    expect(wrapper.find('[data-mode="list"]').attributes('disabled')).toBeDefined();
    expect(wrapper.find('.view-switch-segment.active').exists()).toBe(false);
  });

  it('emits the text on every input and shows the loaded shortcut and version', async () => {
    vi.spyOn(navigator, 'platform', 'get').mockReturnValue('MacIntel');
    const wrapper = mountToolbar();
    await page.flush();
    await wrapper.find('input.search-input').setValue('tag:cat');
    expect(wrapper.emitted('update:search')).toEqual([['tag:cat']]);
    expect(wrapper.emitted('search')).toEqual([['tag:cat']]);
    expect(wrapper.find('.shortcut-hint').text()).toBe('⌘+Shift+F');
    await wrapper.find('.menu-button').trigger('click');
    expect(document.body.querySelector('.version-line').textContent).toContain('1.26.22');
    expect(document.body.querySelector('.version-line').textContent).toContain('x86_64');
  });

  it.each([
    ['Linux x86_64', { search_shortcut: 'Cmd + Shift + F' }, 'Ctrl+Shift+F'],
    ['Linux x86_64', { search_shortcut: 'Cmd+F' }, 'Ctrl+F'],
    ['Linux x86_64', { search_shortcut: '' }, 'Ctrl+F'],
    ['MacIntel', { search_shortcut: '' }, '⌘F'],
  ])('on %s shows the setting %j as %j', async (platform, settings, hint) => {
    vi.spyOn(navigator, 'platform', 'get').mockReturnValue(platform);
    const wrapper = mountToolbar({}, { get_app_settings: settings });
    await page.flush();
    expect(wrapper.find('.shortcut-hint').text()).toBe(hint);
  });

  it('keeps "0.0.0" when the version cannot be read, and opens settings from the menu', async () => {
    const wrapper = mountToolbar({}, { get_current_version: rejectWith('no version') });
    await page.flush();
    await wrapper.find('.menu-button').trigger('click');
    expect(document.body.querySelector('.version-line').textContent).toContain('0.0.0');
    document.body.querySelector('[data-entry="settings"]').click();
    await page.flush();
    expect(page.argsOf('open_settings_window')).toEqual({ focusUpdates: false });
    expect(document.body.querySelector('.app-menu')).toBeNull();
  });

  it('chooses a media type from its menu', async () => {
    const wrapper = mountToolbar();
    await wrapper.find('.media-type-button').trigger('click');
    document.body.querySelector('[data-value="webp"]').click();
    expect(wrapper.emitted('update:mediaTypeFilter')).toEqual([['webp']]);
  });
});

describe('ConfirmDialog', () => {
  it('answers cancel on Escape only while shown, and confirm on its button', async () => {
    const wrapper = mount(ConfirmDialog, {
      props: { show: false, title: 'T', message: 'M', confirmLabel: 'Go' },
      attachTo: document.body,
      global: { plugins: [i18n] },
    });
    mounted.push(wrapper);
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    expect(wrapper.emitted('cancel')).toBeUndefined();
    await wrapper.setProps({ show: true });
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    expect(wrapper.emitted('cancel')).toHaveLength(1);
    document.body.querySelector('.dialog-confirm').click();
    expect(wrapper.emitted('confirm')).toHaveLength(1);
    await wrapper.setProps({ show: false });
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    expect(wrapper.emitted('cancel')).toHaveLength(1);
  });
});
