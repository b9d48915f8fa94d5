// Select mode of the library views. The grid's mode and selection live here (the selection is
// two-way bound to the grid's `bulkSelectedIds`); the list keeps its own behind `listRef`. Leaving
// a destination or a view while select mode is on asks first, and leaving a view ends its mode.
import { ref, watch } from 'vue';

export function useSelectMode({ store, ask, t }) {
  const gridBulkMode = ref(false);
  const gridBulkSelection = ref([]);
  const listRef = ref(null);

  function active() {
    if (store.viewMode === 'grid') return gridBulkMode.value;
    if (store.viewMode === 'list') return Boolean(listRef.value?.hasActiveBulkSelectionMode?.());
    return false;
  }

  /** Answers whether the caller may go on: at once outside select mode, else the user's answer. */
  async function confirmLeave() {
    if (!active()) return true;
    return ask({
      title: t('dialogs.listViewSelectionChange.title'),
      message: t('dialogs.listViewSelectionChange.description'),
      confirmLabel: t('dialogs.listViewSelectionChange.confirm'),
    });
  }

  function leaveGrid() {
    gridBulkMode.value = false;
    gridBulkSelection.value = [];
  }

  function leaveList() {
    listRef.value?.resetBulkSelection?.();
  }

  function toggleGrid() {
    gridBulkMode.value = !gridBulkMode.value;
    if (!gridBulkMode.value) gridBulkSelection.value = [];
  }

  watch(
    () => store.viewMode,
    (mode, before) => {
      if (before === 'grid' && mode !== 'grid') leaveGrid();
      if (before === 'list' && mode !== 'list') leaveList();
    },
  );

  return {
    gridBulkMode,
    gridBulkSelection,
    listRef,
    confirmLeave,
    leaveGrid,
    leaveList,
    toggleGrid,
  };
}
