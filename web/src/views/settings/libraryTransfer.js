// Export of the library to a JSON file and import from one, merged or replacing the library.
import { ref } from 'vue';
import { invoke } from '../../platform/page.js';
import { captureEvent, captureRendererError } from '../../services/analytics.js';
import { failureText } from './context.js';

const JSON_FILTER = { name: 'JSON', extensions: ['json'] };

export function useLibraryTransfer({ store, t, notify }) {
  const exporting = ref(false);
  const importing = ref(false);
  const importPath = ref(null);
  const importDialogShown = ref(false);

  async function exportLibrary() {
    if (exporting.value) return;
    exporting.value = true;
    try {
      const date = new Date().toISOString().slice(0, 10);
      const filePath = await store.saveDialog({
        defaultPath: `gif-library-backup-${date}.json`,
        filters: [JSON_FILTER],
        title: t('settings.general.exportLibrary'),
      });
      if (!filePath) return;
      // After the saves asked for: the file holds the last edit.
      await store.inLibraryOrder(() => invoke('export_library', { filePath }));
      captureEvent('library_export_completed', { source: 'settings' });
      notify(
        'success',
        'settings.notifications.exportSuccessTitle',
        t('settings.notifications.exportSuccessMessage'),
        3000,
      );
    } catch (error) {
      console.error('Export failed:', error);
      captureRendererError('settings_export_library', error);
      notify(
        'error',
        'settings.notifications.exportFailedTitle',
        failureText(error, t('settings.notifications.exportFailedMessage')),
        5000,
      );
    } finally {
      exporting.value = false;
    }
  }

  async function chooseImport() {
    if (importing.value) return;
    let picked;
    try {
      picked = await store.openDialog({
        multiple: false,
        filters: [JSON_FILTER],
        title: t('settings.general.importLibrary'),
      });
    } catch (error) {
      console.error('Failed to select file:', error);
      notify(
        'error',
        'settings.notifications.importFailedTitle',
        failureText(error, t('settings.notifications.importFileSelectFailedMessage')),
        5000,
      );
      return;
    }
    if (typeof picked !== 'string' || picked === '') return;
    importPath.value = picked;
    importDialogShown.value = true;
  }

  async function confirmImport(mode) {
    importDialogShown.value = false;
    importing.value = true;
    try {
      await store.importLibrary(importPath.value, mode === 'replace');
      await store.loadSnapshot();
      captureEvent('library_import_completed', { mode, source: 'settings' });
      notify(
        'success',
        'settings.notifications.importSuccessTitle',
        t(
          mode === 'replace'
            ? 'settings.notifications.importReplaceMessage'
            : 'settings.notifications.importMergeMessage',
        ),
        3000,
      );
    } catch (error) {
      console.error('Import failed:', error);
      captureRendererError('settings_import_library', error, { mode });
      notify(
        'error',
        'settings.notifications.importFailedTitle',
        failureText(error, 'Failed to import library'),
        5000,
      );
    } finally {
      importing.value = false;
      importPath.value = null;
    }
  }

  function cancelImport() {
    importDialogShown.value = false;
    importPath.value = null;
  }

  return {
    exporting,
    importing,
    importDialogShown,
    exportLibrary,
    chooseImport,
    confirmImport,
    cancelImport,
  };
}
