// Checking for updates and installing them from the settings. With automatic updates on, a found
// update is installed at once; on macOS an installed update is applied by restarting from here.
import { computed, ref } from 'vue';
import { invoke } from '../../platform/page.js';
import { failureText } from './context.js';

export function useUpdates({ settings, store, t, notify, mac }) {
  const checking = ref(false);
  const installing = ref(false);
  const restartReady = ref(false);
  const record = ref(null); // { version, releaseNotes } of the update found, or null
  const status = ref(null); // { type, key, params } or { type, text }, or null

  const statusText = computed(() => {
    const current = status.value;
    if (!current) return '';
    return current.key ? t(current.key, current.params ?? {}) : current.text;
  });
  const installLabel = computed(() => {
    if (installing.value) return t('settings.updates.installing');
    if (restartReady.value && mac) return t('settings.updates.restartApp');
    return t('settings.updates.installUpdate');
  });

  /** Shows the update that the start-up check found, if any. */
  function showKnownUpdate() {
    if (!store.updateAvailable) return;
    record.value = { version: store.updateAvailable, releaseNotes: null };
    status.value = {
      type: 'success',
      key: 'settings.updates.available',
      params: { version: store.updateAvailable },
    };
  }

  async function install({ automatic }) {
    installing.value = true;
    try {
      await invoke('install_update');
      restartReady.value = true;
      status.value = { type: 'success', key: 'settings.updates.installed' };
      notify(
        'success',
        'settings.notifications.updateInstalledTitle',
        t(
          automatic
            ? 'settings.notifications.updateInstalledMessage'
            : 'settings.notifications.updateInstallReadyMessage',
        ),
        5000,
      );
    } catch (error) {
      const text = failureText(
        error,
        automatic ? 'Failed to install update automatically' : 'Failed to install update',
      );
      console.error(
        automatic ? 'Failed to install update automatically:' : 'Failed to install update:',
        error,
      );
      status.value = { type: 'error', text };
      notify(
        'error',
        automatic
          ? 'settings.notifications.automaticUpdateFailedTitle'
          : 'settings.notifications.updateInstallFailedTitle',
        text,
        5000,
      );
    } finally {
      installing.value = false;
    }
  }

  async function check() {
    if (checking.value) return;
    const automatic = settings.update_mode === 'Automatic';
    checking.value = true;
    status.value = null;
    record.value = null;
    restartReady.value = false;
    try {
      const info = await invoke('check_for_updates');
      if (info) {
        const version = info.version;
        store.updateAvailable = version;
        record.value = info;
        if (automatic) {
          status.value = {
            type: 'info',
            key: 'settings.updates.availableAuto',
            params: { version },
          };
          notify(
            'success',
            'settings.notifications.updateFoundTitle',
            t('settings.notifications.updateFoundMessage', { version }),
            5000,
          );
          await install({ automatic: true });
        } else {
          status.value = {
            type: 'success',
            key: 'settings.updates.available',
            params: { version },
          };
          notify(
            'success',
            'settings.notifications.updateAvailableTitle',
            t('settings.notifications.updateAvailableMessage', { version }),
            5000,
          );
        }
      } else {
        store.updateAvailable = null;
        status.value = { type: 'info', key: 'settings.updates.latestVersion' };
        notify(
          'success',
          'settings.notifications.upToDateTitle',
          t('settings.notifications.upToDateMessage'),
          3000,
        );
      }
    } catch (error) {
      console.error('Failed to check for updates:', error);
      const text = failureText(error, 'Failed to check for updates');
      status.value = { type: 'error', text };
      notify('error', 'settings.notifications.updateCheckFailedTitle', text, 5000);
    } finally {
      checking.value = false;
    }
  }

  async function installOrRestart() {
    if (installing.value) return;
    if (restartReady.value && mac) {
      try {
        await invoke('restart_app');
      } catch (error) {
        console.error('Failed to restart app:', error);
        const text = failureText(error, 'Failed to restart app');
        status.value = { type: 'error', text };
        notify('error', 'settings.notifications.restartFailedTitle', text, 5000);
      }
      return;
    }
    await install({ automatic: false });
  }

  return {
    checking,
    installing,
    record,
    status,
    statusText,
    installLabel,
    showKnownUpdate,
    check,
    installOrRestart,
  };
}
