// Search, sort and view mode as the toolbar and the grid change them. The search text goes to the
// library's query or, in a GIPHY view, to the GIPHY query; each search's analytics event is sent
// 500 ms after the last one, so typing sends one event.
import { onBeforeUnmount } from 'vue';
import { captureEvent, countBucket } from '../../services/analytics.js';

function queryValues(text) {
  const trimmed = text.trim();
  const lower = trimmed.toLowerCase();
  return {
    query_length: trimmed.length,
    has_tag_filter: lower.includes('tag:'),
    has_folder_filter: lower.includes('folder:'),
    is_empty: trimmed === '',
  };
}

const resultValues = (count) => ({
  result_count: count,
  result_count_bucket: countBucket(count),
  zero_results: count === 0,
});

/** `nav`: the destination (`useNavigation`); `selection`: select mode; `layout`: the panels. */
export function useLibrarySearch({ store, nav, selection, layout }) {
  let searchCaptureTimer = null;
  function scheduleSearchCapture(properties) {
    clearTimeout(searchCaptureTimer);
    searchCaptureTimer = setTimeout(() => {
      searchCaptureTimer = null;
      captureEvent('library_search_performed', properties());
    }, 500);
  }

  function setSearchText(text) {
    if (nav.inExternalView.value) store.externalQuery = text;
    else store.searchQuery = text;
  }

  async function runSearch(text) {
    clearTimeout(searchCaptureTimer);
    const values = queryValues(text);
    if (nav.inExternalView.value) {
      await store.searchExternal(text);
      nav.pickFirstExternal();
      const count = store.visibleExternalResults?.length ?? 0;
      scheduleSearchCapture(() => ({
        mode: 'external',
        ...values,
        content_type: store.externalContentType,
        ...nav.destinationProps(),
        ...resultValues(count),
      }));
      return;
    }
    store.search(text);
    scheduleSearchCapture(() => ({
      mode: 'library',
      ...values,
      view_mode: store.viewMode,
      sort_option: store.sortOption,
      ...nav.destinationProps(),
      ...resultValues(store.filteredGifs.length),
    }));
  }

  function changeSort(option) {
    const previous = store.sortOption;
    store.setSortOption(option);
    captureEvent('library_sort_changed', {
      previous_sort_option: previous,
      next_sort_option: option,
      ...nav.destinationProps(),
      view_mode: store.viewMode,
    });
    if (store.searchQuery) runSearch(store.searchQuery);
  }

  async function toggleViewMode() {
    if (store.externalMode !== 'none') return;
    if (!(await selection.confirmLeave())) return;
    if (store.viewMode === 'grid') selection.leaveGrid();
    else selection.leaveList();
    const previous = store.viewMode;
    const next = previous === 'grid' ? 'list' : 'grid';
    store.viewMode = next;
    captureEvent('library_view_changed', {
      previous_mode: previous,
      next_mode: next,
      ...nav.destinationProps(),
    });
    if (next === 'list') layout.detailsHidden.value = true;
  }

  // A capture still pending when the view goes is dropped.
  onBeforeUnmount(() => clearTimeout(searchCaptureTimer));

  return { setSearchText, runSearch, changeSort, toggleViewMode };
}
