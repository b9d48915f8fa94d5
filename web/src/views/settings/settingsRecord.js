// The settings record the overlay edits: read once when the overlay opens, then saved as a whole a
// short pause after the last change, and at once when the overlay or the window closes with a save
// pending.
import { reactive, ref, toRaw, watch, onBeforeUnmount } from 'vue';
import { invoke } from '../../platform/page.js';
import { captureEvent, captureRendererError } from '../../services/analytics.js';
import { defaultAppSettings } from '../../stores/wire.js';

const SAVE_DELAY_MS = 300;

const plain = (value) => JSON.parse(JSON.stringify(toRaw(value)));

export function useSettingsRecord(store) {
  const settings = reactive(defaultAppSettings());
  // True until the stored record has been read: changes made while reading are not saved.
  const loading = ref(true);
  let saveTimer = null;

  function changedKeys() {
    const stored = store.appSettings ?? {};
    return Object.keys(settings).filter((key) => toRaw(settings)[key] !== toRaw(stored)[key]);
  }

  async function save({ analytics }) {
    const changed = changedKeys();
    const record = plain(settings);
    // In the library's order, and taken into the store in the same turn: a save of the library
    // built in between would write the settings of before.
    await store.inLibraryOrder(async () => {
      await invoke('update_app_settings', { settings: record });
      store.appSettings = { ...store.appSettings, ...toRaw(settings) };
    });
    if (!analytics || changed.length === 0) return;
    captureEvent('settings_updated', {
      source: 'preferences',
      changed_keys: changed.join(','),
      changed_count: changed.length,
    });
    if (changed.includes('giphy_api_key')) {
      captureEvent('giphy_custom_api_key_changed', {
        configured: String(settings.giphy_api_key ?? '').trim() !== '',
        source: 'settings',
      });
    }
  }

  // Sends the pending save now; `deferEdit` has the library store do it first when the window
  // closes within the pause, so a change made just before a close is kept.
  let undefer = null;
  function sendPending({ analytics }) {
    clearTimeout(saveTimer);
    saveTimer = null;
    undefer?.();
    undefer = null;
    return save({ analytics }).catch((error) => {
      console.error('Failed to save app settings:', error);
      if (analytics) captureRendererError('settings_save', error);
      else console.error('Failed to save settings on unmount:', error);
    });
  }

  watch(
    settings,
    () => {
      if (loading.value) return;
      clearTimeout(saveTimer);
      saveTimer = setTimeout(() => sendPending({ analytics: true }), SAVE_DELAY_MS);
      undefer ??= store.deferEdit(() => sendPending({ analytics: true }));
    },
    { deep: true },
  );

  async function load() {
    try {
      // After the settings saves asked for before, so a record reopened at once is the new one.
      Object.assign(settings, await store.inLibraryOrder(() => invoke('get_app_settings')));
    } catch (error) {
      console.error('Failed to load app settings:', error);
      // Start from the library's copy rather than the defaults, so a later change does not write
      // defaults over settings that were never read.
      if (store.appSettings) Object.assign(settings, plain(store.appSettings));
    }
  }

  function startSaving() {
    loading.value = false;
  }

  onBeforeUnmount(() => {
    if (saveTimer !== null) sendPending({ analytics: false });
  });

  return { settings, load, startSaving };
}
