// Reindexing from the settings: which derived data to rebuild, the confirmation, the status and
// error lines, and how long the overlay's status bar stays after a sticker-only run.
import { computed, onBeforeUnmount, reactive, ref, watch } from 'vue';
import { failureText } from './context.js';

const LINGER_MS = 5000;

export function useReindex({ store, t, notify }) {
  const options = reactive({ previewImages: true, stickerSuggestions: false });
  const dialogShown = ref(false);
  const status = ref('');
  const error = ref('');
  // The status bar stays a while after a run that only re-detected stickers, which ends too
  // quickly to be seen otherwise.
  const linger = ref(false);
  let lingerTimer = null;

  const selectedLabels = computed(() => {
    const labels = [];
    if (options.previewImages) labels.push(t('settings.general.previewImages'));
    if (options.stickerSuggestions) labels.push(t('settings.general.stickerSuggestions'));
    return labels;
  });

  function ask() {
    dialogShown.value = true;
  }

  async function confirm() {
    dialogShown.value = false;
    error.value = '';
    status.value = t('settings.general.startingReindex');
    try {
      await store.loadSnapshot();
      if (options.previewImages) await store.reindexAllFolders();
      else await store.reindexDerivedData({ previewImages: false, stickerSuggestions: true });
      status.value = t('settings.general.reindexComplete');
    } catch (failure) {
      console.error('Reindex failed:', failure);
      status.value = '';
      error.value = failureText(failure, 'Failed to reindex folders');
      notify(
        'error',
        'settings.notifications.reindexFailedTitle',
        failure instanceof Error
          ? failure.message
          : t('settings.notifications.reindexFailedMessage'),
        5000,
      );
    }
  }

  watch(
    () => store.isIndexing,
    (indexing, was) => {
      clearTimeout(lingerTimer);
      linger.value = false;
      if (!indexing && was && !options.previewImages && options.stickerSuggestions) {
        linger.value = true;
        lingerTimer = setTimeout(() => (linger.value = false), LINGER_MS);
      }
    },
  );
  onBeforeUnmount(() => clearTimeout(lingerTimer));

  return { options, dialogShown, status, error, linger, selectedLabels, ask, confirm };
}
