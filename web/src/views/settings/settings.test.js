import { flushPromises, mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '../../i18n/index.js';
import { installPageDouble, rejectWith } from '../../test/pageDouble.js';
import { useGifStore } from '../../stores/gif.js';
import { defaultAppSettings } from '../../stores/wire.js';
import SettingsApp from './SettingsApp.vue';
import { shortcutLabel, shortcutText } from './shortcutText.js';

describe('shortcut text', () => {
  it.each([
    ['CmdOrCtrl+F', true, '⌘F'],
    ['Cmd+F', true, '⌘F'],
    ['CmdOrCtrl+Alt+1', true, '⌥⌘1'],
    ['Ctrl+Cmd+F', true, '⌃⌘F'],
    [' command + shift + K ', true, '⇧⌘K'],
    ['⌘ ⇧ K', false, '⌘⇧K'],
    ['CmdOrCtrl + Alt + 1', false, 'CmdOrCtrl+Alt+1'],
    ['  ', true, ''],
  ])('%j on mac=%s shows %j', (text, mac, shown) => {
    expect(shortcutText(text, mac)).toBe(shown);
  });
});

describe('shortcut labels by platform', () => {
  it.each([
    ['CmdOrCtrl+F', 'linux', 'Ctrl+F'],
    ['Cmd+F', 'linux', 'Ctrl+F'],
    ['CmdOrCtrl+Alt+1', 'linux', 'Ctrl+Alt+1'],
    ['Ctrl+Cmd+F', 'linux', 'Ctrl+F'],
    ['⌘ ⇧ K', 'linux', 'Ctrl+Shift+K'],
    ['CmdOrCtrl+Alt+1', 'mac', '⌥⌘1'],
    ['Cmd+F', 'mac', '⌘F'],
    ['CmdOrCtrl+Alt+1', 'windows', 'CmdOrCtrl+Alt+1'],
  ])('%j on %s shows %j', (text, platform, shown) => {
    expect(shortcutLabel(text, platform)).toBe(shown);
  });
});

const stored = () => ({ ...defaultAppSettings(), language: 'en', giphy_api_key: null });
let page;
let wrapper;
const notify = vi.fn();
beforeEach(() => {
  setActivePinia(createPinia());
  notify.mockReset();
});
afterEach(() => {
  wrapper?.unmount();
  page?.uninstall();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function openSettings(commands = {}, props = {}) {
  page = installPageDouble({
    commands: {
      get_app_settings: stored(),
      get_current_version: '2.4.0',
      update_app_settings: null,
      set_window_icon: null,
      ...commands,
    },
  });
  const store = useGifStore();
  store.appSettings = stored();
  wrapper = mount(SettingsApp, {
    props: { embedded: true, showHeaderClose: true, ...props },
    attachTo: document.body,
    global: { plugins: [i18n], directives: { os: {} }, provide: { notify } },
  });
  await flushPromises();
  return store;
}
const section = async (id) => {
  await wrapper.get(`[data-section="${id}"]`).trigger('click');
};

describe('SettingsApp', () => {
  it('saves two changes 200 ms apart once, as a whole record, and merges it into the store', async () => {
    vi.useFakeTimers();
    const store = await openSettings();
    await wrapper.get('.settings-hide-stickers').trigger('click');
    vi.advanceTimersByTime(200);
    await wrapper.get('.settings-hover-delay').setValue('5000');
    expect(wrapper.get('.settings-hover-value').text()).toBe('5.0s');
    vi.advanceTimersByTime(299);
    expect(page.invocations('update_app_settings')).toHaveLength(0);
    vi.advanceTimersByTime(1);
    await flushPromises();
    expect(page.invocations('update_app_settings')).toHaveLength(1);
    expect(page.argsOf('update_app_settings').settings).toEqual({
      ...stored(),
      hide_stickers_from_all: true,
      gif_hover_delay_ms: 5000,
    });
    expect(store.appSettings.gif_hover_delay_ms).toBe(5000);
  });

  it('flushes a pending save when closed', async () => {
    vi.useFakeTimers();
    await openSettings();
    await wrapper.get('.settings-autostart').trigger('click');
    wrapper.unmount();
    wrapper = null;
    await flushPromises();
    expect(page.argsOf('update_app_settings').settings.autostart_enabled).toBe(true);
  });

  it('sends a change within the pause before the save of a closing window', async () => {
    vi.useFakeTimers();
    const store = await openSettings({
      load_snapshot: { version: 'V2', indexed_folders: [], gifs: [], settings: stored() },
      save_snapshot: null,
    });
    await store.loadSnapshot();
    await wrapper.get('.settings-autostart').trigger('click');
    await store.saveAfterEdits();
    expect(page.invocations('update_app_settings')).toHaveLength(1);
    expect(page.argsOf('update_app_settings').settings.autostart_enabled).toBe(true);
    expect(page.argsOf('save_snapshot').snapshot.settings.autostart_enabled).toBe(true);
    // Sent once: neither the pause's end nor the overlay's close sends it again.
    vi.advanceTimersByTime(300);
    wrapper.unmount();
    wrapper = null;
    await flushPromises();
    expect(page.invocations('update_app_settings')).toHaveLength(1);
  });

  it('after a failed read starts from the library copy, not the defaults', async () => {
    vi.useFakeTimers();
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    page = null;
    setActivePinia(createPinia());
    const double = installPageDouble({
      commands: {
        get_app_settings: rejectWith('no state'),
        get_current_version: rejectWith('x'),
        update_app_settings: null,
        set_window_icon: null,
      },
    });
    page = double;
    const store = useGifStore();
    store.appSettings = { ...stored(), giphy_api_key: 'mine', gif_hover_delay_ms: 700 };
    wrapper = mount(SettingsApp, {
      global: { plugins: [i18n], directives: { os: {} }, provide: { notify } },
    });
    await flushPromises();
    await wrapper.get('.settings-autostart').trigger('click');
    vi.advanceTimersByTime(300);
    await flushPromises();
    expect(page.argsOf('update_app_settings').settings).toMatchObject({
      giphy_api_key: 'mine',
      gif_hover_delay_ms: 700,
      autostart_enabled: true,
    });
    await section('about');
    expect(wrapper.get('.settings-about-version').text()).toBe('Version Unknown');
    error.mockRestore();
  });

  it('validates a key, saves it, and removes it as null; a rejected key shows only the fixed text', async () => {
    vi.useFakeTimers();
    await openSettings({ validate_giphy_api_key: null }, { focusGiphySignal: 1 });
    await flushPromises();
    const input = wrapper.get('.settings-key-input');
    expect(document.activeElement).toBe(input.element);
    await input.setValue('  abc123  ');
    await wrapper.get('.settings-key-validate').trigger('click');
    await flushPromises();
    expect(page.argsOf('validate_giphy_api_key')).toEqual({ apiKey: 'abc123' });
    expect(wrapper.get('.settings-key-validate').text()).toBe('Valid.');
    expect(wrapper.get('.settings-key-validate').attributes('disabled')).toBeDefined();
    vi.advanceTimersByTime(300);
    await flushPromises();
    expect(page.argsOf('update_app_settings').settings.giphy_api_key).toBe('abc123');
    await wrapper.get('.settings-key-clear').trigger('click');
    vi.advanceTimersByTime(300);
    await flushPromises();
    expect(page.argsOf('update_app_settings').settings.giphy_api_key).toBeNull();
    page.answer('validate_giphy_api_key', rejectWith('Giphy API error (401): Unauthorized'));
    await input.setValue('bad');
    await wrapper.get('.settings-key-validate').trigger('click');
    await flushPromises();
    expect(wrapper.get('.settings-key-invalid').text()).toBe(
      'This API key could not be validated.',
    );
    expect(wrapper.text()).not.toContain('Unauthorized');
  });

  it('with automatic updates, a found update installs at once and offers the restart', async () => {
    const store = await openSettings({
      get_app_settings: { ...stored(), update_mode: 'Automatic' },
      check_for_updates: { version: '2.5.0', releaseNotes: 'Faster' },
      install_update: null,
    });
    vi.spyOn(navigator, 'platform', 'get').mockReturnValue('MacIntel');
    await section('updates');
    await wrapper.get('.settings-check-updates').trigger('click');
    await flushPromises();
    expect(store.updateAvailable).toBe('2.5.0');
    expect(page.invocations('install_update')).toHaveLength(1);
    expect(wrapper.get('.settings-update-status').text()).toBe(
      'Update installed successfully. Restart the app to apply the update.',
    );
    expect(wrapper.get('.settings-notes pre').text()).toBe('Faster');
  });

  it('a failing manual installation shows the fixed failure text', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await openSettings({
      check_for_updates: { version: '2.5.0', releaseNotes: null },
      install_update: rejectWith('signature mismatch'),
    });
    await section('updates');
    await wrapper.get('.settings-check-updates').trigger('click');
    await flushPromises();
    expect(page.invocations('install_update')).toHaveLength(0);
    await wrapper.get('.settings-install').trigger('click');
    await flushPromises();
    expect(wrapper.get('.settings-update-status').text()).toBe('Failed to install update');
    expect(notify).toHaveBeenLastCalledWith(
      expect.objectContaining({
        type: 'error',
        title: 'Update Installation Failed',
        message: 'Failed to install update',
      }),
    );
    error.mockRestore();
  });

  it('cancelling the export dialog shows nothing; the import dialog starts on merge each time', async () => {
    await openSettings({ import_library: null, load_snapshot: null }, {});
    page.answer = page.answer.bind(page);
    const store = useGifStore();
    store.saveDialog = vi.fn().mockResolvedValue(null);
    store.openDialog = vi.fn().mockResolvedValue('/backups/lib.json');
    store.loadSnapshot = vi.fn().mockResolvedValue();
    await wrapper.get('.settings-export').trigger('click');
    await flushPromises();
    expect(store.saveDialog.mock.calls[0][0].defaultPath).toMatch(
      /^gif-library-backup-\d{4}-\d{2}-\d{2}\.json$/,
    );
    expect(page.invocations('export_library')).toHaveLength(0);
    expect(notify).not.toHaveBeenCalled();
    await wrapper.get('.settings-import').trigger('click');
    await flushPromises();
    await wrapper.get('.import-dialog__replace').setValue(true);
    expect(wrapper.get('.import-dialog__confirm').text()).toBe('Replace Library');
    await wrapper.get('.import-dialog__cancel').trigger('click');
    await wrapper.get('.settings-import').trigger('click');
    await flushPromises();
    expect(wrapper.get('.import-dialog__confirm').text()).toBe('Merge Library');
    await wrapper.get('.import-dialog__confirm').trigger('click');
    await flushPromises();
    expect(page.argsOf('import_library')).toEqual({
      filePath: '/backups/lib.json',
      replace: false,
    });
    expect(store.loadSnapshot).toHaveBeenCalled();
  });

  it('a reindex on a library without folders shows the store failure in the error line', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const store = await openSettings();
    store.loadSnapshot = vi.fn().mockResolvedValue();
    store.reindexAllFolders = vi.fn().mockRejectedValue(new Error('No folders to reindex'));
    await wrapper.get('.settings-reindex').trigger('click');
    await wrapper.get('.reindex-dialog__confirm').trigger('click');
    await flushPromises();
    expect(wrapper.get('.settings-reindex-error').text()).toBe('No folders to reindex');
    expect(notify).toHaveBeenCalledWith(
      expect.objectContaining({ title: 'Reindex Failed', message: 'No folders to reindex' }),
    );
    error.mockRestore();
  });

  it('"Follow system" saves language null and switches to the system language at once', async () => {
    vi.useFakeTimers();
    vi.spyOn(navigator, 'language', 'get').mockReturnValue('de-DE');
    await openSettings({ get_app_settings: { ...stored(), language: 'sv' } });
    await wrapper.get('.settings-language').setValue('');
    expect(i18n.global.locale.value).toBe('de');
    vi.advanceTimersByTime(300);
    await flushPromises();
    expect(page.argsOf('update_app_settings').settings.language).toBeNull();
    await wrapper.get('.settings-language').setValue('en');
    expect(i18n.global.locale.value).toBe('en');
  });

  it('lists the stored search shortcut, and the full-screen row only on macOS', async () => {
    vi.spyOn(navigator, 'platform', 'get').mockReturnValue('Win32');
    await openSettings({ get_app_settings: { ...stored(), search_shortcut: 'Ctrl+Shift+K' } });
    await section('shortcuts');
    expect(
      wrapper
        .findAll('[data-shortcut]')
        .map((row) => [row.attributes('data-shortcut'), row.get('kbd').text()]),
    ).toEqual([
      ['search', 'Ctrl+Shift+K'],
      ['toggle-sidebar', 'CmdOrCtrl+Alt+1'],
      ['toggle-inspector', 'CmdOrCtrl+Alt+2'],
      ['refresh-library', 'CmdOrCtrl+R'],
    ]);
  });

  it('on Linux shows Ctrl for Cmd and CmdOrCtrl, and keeps the stored value as stored', async () => {
    vi.useFakeTimers();
    vi.spyOn(navigator, 'platform', 'get').mockReturnValue('Linux x86_64');
    await openSettings({ get_app_settings: { ...stored(), search_shortcut: 'Cmd+F' } });
    await section('shortcuts');
    expect(
      wrapper
        .findAll('[data-shortcut]')
        .map((row) => [row.attributes('data-shortcut'), row.get('kbd').text()]),
    ).toEqual([
      ['search', 'Ctrl+F'],
      ['toggle-sidebar', 'Ctrl+Alt+1'],
      ['toggle-inspector', 'Ctrl+Alt+2'],
      ['refresh-library', 'Ctrl+R'],
    ]);
    await wrapper.get('[data-section="general"]').trigger('click');
    await wrapper.get('.settings-autostart').trigger('click');
    vi.advanceTimersByTime(300);
    await flushPromises();
    expect(page.argsOf('update_app_settings').settings.search_shortcut).toBe('Cmd+F');
  });

  it('Escape in the reindex question answers it alone, marked as handled', async () => {
    await openSettings();
    await wrapper.get('.settings-reindex').trigger('click');
    const escape = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
    document.dispatchEvent(escape);
    await flushPromises();
    expect(escape.defaultPrevented).toBe(true);
    expect(wrapper.find('.reindex-dialog__confirm').exists()).toBe(false);
  });

  it('the indexing bar cancels the run, as in the main window', async () => {
    const store = await openSettings({ cancel_indexing: null });
    store.isIndexing = true;
    await flushPromises();
    await wrapper.get('.pelo-status-bar button').trigger('click');
    await flushPromises();
    expect(page.invocations('cancel_indexing')).toHaveLength(1);
  });

  it('ArrowUp on the first tab selects About', async () => {
    await openSettings();
    await wrapper.get('[role="tablist"]').trigger('keydown', { key: 'ArrowUp' });
    expect(wrapper.get('.settings-about-version').text()).toBe('Version 2.4.0');
  });
});
