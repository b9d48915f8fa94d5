// Update checks of the library store: whether a newer version exists, and the start-up check that
// installs it in automatic mode.
//
// Owns updateAvailable, written by the checks here and by the settings' update panel
// (views/settings/updates.js), and the guard that admits one check at a time.

import { ref } from 'vue';
import { invoke } from '../platform/page.js';
import { services } from './gifServices.js';

/** The update checks; `updateMode()` answers the update_mode setting, `notify` raises a toast. */
export function createUpdates({ updateMode, notify }) {
  const updateAvailable = ref(null);
  let updateCheckRunning = false;

  async function checkForUpdate(consoleText) {
    try {
      const info = await invoke('check_for_updates');
      updateAvailable.value = info?.version ?? null;
      return info ?? null;
    } catch (error) {
      console.error(consoleText, error);
      updateAvailable.value = null;
      return null;
    }
  }

  async function refreshUpdateAvailability() {
    if (updateCheckRunning) return;
    updateCheckRunning = true;
    try {
      await checkForUpdate('Failed to check for updates:');
    } finally {
      updateCheckRunning = false;
    }
  }

  async function runStartupUpdateCheck() {
    if (updateCheckRunning) return;
    updateCheckRunning = true;
    try {
      const info = await checkForUpdate('Failed to check for updates on startup:');
      if (!info || updateMode() !== 'Automatic') return;
      const t = services.translate;
      notify({
        type: 'success',
        title: t('settings.notifications.updateFoundTitle'),
        message: t('settings.notifications.updateFoundMessage', { version: info.version }),
        duration: 5000,
      });
      try {
        await invoke('install_update');
        notify({
          type: 'success',
          title: t('settings.notifications.updateInstalledTitle'),
          message: t('settings.notifications.updateInstalledMessage'),
          duration: 5000,
        });
      } catch (error) {
        console.error('Failed to install update automatically on startup:', error);
        notify({
          type: 'error',
          title: t('settings.notifications.automaticUpdateFailedTitle'),
          message:
            error instanceof Error ? error.message : 'Failed to install update automatically',
          duration: 5000,
        });
      }
    } finally {
      updateCheckRunning = false;
    }
  }

  return {
    state: { updateAvailable },
    actions: { refreshUpdateAvailability, runStartupUpdateCheck },
  };
}
