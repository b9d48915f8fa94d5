// The first-run guided tour of the main window: its steps, which of them apply, and moving
// between them. A step whose target is not in the page is skipped.
import { computed, nextTick, reactive, watch } from 'vue';
import {
  readGuidedTourDismissed,
  removeStored,
  STORAGE_KEYS,
  writeGuidedTourDismissed,
} from '../../services/storage.js';

const STEPS = [
  { id: 'add-folder', target: 'add-folder', key: 'addFolder' },
  { id: 'file-type-filter', target: 'file-type-filter', key: 'fileType' },
  { id: 'search', target: 'search-input', key: 'search' },
  { id: 'manage-duplicates', target: 'manage-duplicates', key: 'duplicates', when: 'duplicates' },
  { id: 'giphy-search', target: 'giphy-search', key: 'giphy', when: 'giphy' },
  { id: 'menu', target: 'menu-button', key: 'menu' },
];

const frame = (fn) =>
  typeof requestAnimationFrame === 'function' ? requestAnimationFrame(fn) : setTimeout(fn, 0);

/**
 * `folderCount`, `duplicatesEnabled`, `giphyEnabled`: getters; `t`: text lookup. Answers the tour
 * state and its operations; `mount()` is called when the view mounts.
 */
export function useGuidedTour({ folderCount, duplicatesEnabled, giphyEnabled, t }) {
  const tour = reactive({ index: 0, dismissed: false, firstRun: false, restarted: false });

  const steps = computed(() =>
    STEPS.filter(
      (s) => !s.when || (s.when === 'duplicates' ? duplicatesEnabled() : giphyEnabled()),
    ).map((s) => ({
      ...s,
      selector: `[data-tour-target="${s.target}"]`,
      title: t(`guidedTour.steps.${s.key}.title`),
      description: t(`guidedTour.steps.${s.key}.description`),
    })),
  );
  const active = computed(
    () => (tour.firstRun || tour.restarted || folderCount() === 0) && !tour.dismissed,
  );
  const current = computed(() => steps.value[tour.index] ?? null);
  const shown = computed(() => active.value && current.value !== null);

  function dismiss() {
    tour.dismissed = true;
    writeGuidedTourDismissed(true);
  }

  const present = (step) => Boolean(document.querySelector(step.selector));

  function moveToAvailable(from) {
    if (!active.value) return;
    const list = steps.value;
    for (let i = Math.max(0, from); i < list.length; i += 1) {
      if (present(list[i])) {
        tour.index = i;
        return;
      }
    }
    dismiss();
  }

  function next() {
    if (current.value?.id === 'search') {
      // The target wraps the search field; the field itself takes the focus.
      const box = document.querySelector('[data-tour-target="search-input"]');
      (box?.matches('input') ? box : (box?.querySelector('input') ?? box))?.focus();
    }
    if (tour.index >= steps.value.length - 1) return close();
    moveToAvailable(tour.index + 1);
  }

  function previous() {
    for (let i = tour.index - 1; i >= 0; i -= 1) {
      if (present(steps.value[i])) {
        tour.index = i;
        return;
      }
    }
  }

  function close() {
    tour.restarted = false;
    tour.firstRun = false;
    dismiss();
  }

  function restart() {
    removeStored(STORAGE_KEYS.guidedTourDismissed);
    tour.restarted = true;
    tour.firstRun = false;
    tour.dismissed = false;
    tour.index = 0;
    frame(() => moveToAvailable(0));
  }

  /** Before the folder picker opens: the tour leaves its add-folder step. */
  function leaveAddFolderStep() {
    if (shown.value && current.value?.id === 'add-folder') moveToAvailable(tour.index + 1);
  }

  function mount() {
    tour.dismissed = readGuidedTourDismissed();
    if (!tour.dismissed && folderCount() === 0) tour.firstRun = true;
    frame(() => moveToAvailable(0));
  }

  watch([active, () => steps.value.length], async () => {
    await nextTick();
    if (!tour.dismissed && !tour.restarted && folderCount() === 0) tour.firstRun = true;
    if (active.value) frame(() => moveToAvailable(tour.index));
  });

  watch(folderCount, (count, before) => {
    if (count === 0) {
      if (!tour.dismissed && !tour.restarted) tour.firstRun = true;
      return;
    }
    if (before === 0 && tour.firstRun && !tour.restarted) {
      tour.index = Math.max(tour.index, 1);
      frame(() => moveToAvailable(tour.index));
    }
  });

  return { tour, steps, current, shown, next, previous, close, restart, mount, leaveAddFolderStep };
}
