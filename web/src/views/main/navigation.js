// The main window's destination: which part of the library, which GIPHY view or the duplicate
// manager is shown, and the GIPHY item picked there. `info` and the flags below are derived from
// the destination and the library's folders and decorations alone; the feature flags' watchers
// move the destination off a view that was switched off.
import { computed, ref, watch } from 'vue';
import { invoke } from '../../platform/page.js';
import { captureEvent, countBucket } from '../../services/analytics.js';
import { describeDestination, isExternalView } from './destinations.js';
import { inShell } from './shellPresence.js';

export function useNavigation({ store, t, giphyFlags, duplicatesFlag, selection, closeSettings }) {
  const destination = ref('all');
  const selectedExternal = ref(null);

  const info = computed(() =>
    describeDestination(destination.value, {
      folders: store.indexedFolders,
      tagColors: store.tagColors,
      t,
    }),
  );
  const destinationProps = () => ({
    destination_type: info.value.destinationType,
    scope: info.value.scope,
  });
  const inExternalView = computed(() => isExternalView(destination.value));
  const inDuplicates = computed(() => destination.value === 'duplicates');

  const firstVisibleExternal = () => store.visibleExternalResults?.[0] ?? null;
  const pickFirstExternal = () => (selectedExternal.value = firstVisibleExternal());

  function captureNavigation() {
    captureEvent('library_navigation_selected', {
      ...destinationProps(),
      folder_count: store.indexedFolders.length,
      gif_count_bucket: countBucket(store.gifs.length),
    });
  }

  async function navigate(next) {
    if (next === destination.value) return;
    if (!(await selection.confirmLeave())) return;
    selection.leaveGrid();
    selection.leaveList();
    destination.value = next;
    selectedExternal.value = null;
    captureNavigation();

    if (next === 'external:search') {
      if (!giphyFlags.integrationEnabled) return;
      store.externalMode = 'search';
      store.setExternalContentType('gifs');
      await store.searchExternal(store.externalQuery ?? '');
      pickFirstExternal();
      return;
    }
    if (next === 'external:trending') {
      if (!giphyFlags.integrationEnabled || !giphyFlags.trendingEnabled) return;
      store.externalMode = 'trending';
      store.setExternalContentType('gifs');
      await store.loadExternalTrending();
      pickFirstExternal();
      return;
    }
    const { query } = info.value;
    if (info.value.destinationType === 'unknown') return;
    store.externalMode = 'none';
    if (next === 'recent-added') store.setSortOption('DateAddedDescending');
    if (query !== null) store.searchQuery = query;
  }

  function openDuplicates() {
    if (!duplicatesFlag.value) return;
    closeSettings();
    destination.value = 'duplicates';
    store.selectGif(null);
    captureNavigation();
  }

  watch(
    () => duplicatesFlag.value,
    (enabled) => {
      if (!enabled && destination.value === 'duplicates') destination.value = 'all';
      if (!inShell()) return;
      invoke('set_duplicate_management_enabled', { enabled: Boolean(enabled) }).catch((error) =>
        console.error('Failed to update duplicate management menu state:', error),
      );
    },
    { immediate: true },
  );

  watch(
    () => [giphyFlags.integrationEnabled, giphyFlags.trendingEnabled, giphyFlags.stickersEnabled],
    ([integration, trending, stickers]) => {
      if (!integration && destination.value.startsWith('external:')) {
        destination.value = 'all';
        store.externalMode = 'none';
        selectedExternal.value = null;
        return;
      }
      if (!trending && destination.value === 'external:trending') {
        destination.value = 'external:search';
        store.externalMode = 'search';
        pickFirstExternal();
      }
      if (!stickers && store.externalContentType === 'stickers')
        store.setExternalContentType('gifs');
    },
    { immediate: true },
  );

  return {
    destination,
    selectedExternal,
    info,
    destinationProps,
    inExternalView,
    inDuplicates,
    pickFirstExternal,
    navigate,
    openDuplicates,
  };
}
