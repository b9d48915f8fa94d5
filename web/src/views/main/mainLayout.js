// The main window's layout: the two side panels (widths within limits that follow the window,
// stored by the resizer; collapse states in memory only) and the grid's tile size and tag badges,
// read from local storage when the view mounts and written back whenever they change.
import { onMounted, ref, watch } from 'vue';
import {
  readGridSize,
  readStored,
  STORAGE_KEYS,
  writeGridSize,
  writeTagsVisible,
} from '../../services/storage.js';
import { readSizeToken, usePanelResizer } from './panelResizer.js';

/** `mainContent`: the ref of the element holding the grid and the details panel. */
export function useMainLayout({ mainContent }) {
  const sidebarCollapsed = ref(false);
  const detailsHidden = ref(true);
  const gridSize = ref('M');
  const tagsVisible = ref(true);

  const left = usePanelResizer({
    min: () => readSizeToken('--sidebar-min-width', 180),
    max: () => {
      const minimum = readSizeToken('--sidebar-min-width', 180);
      const room =
        window.innerWidth -
        readSizeToken('--grid-min-width', 320) -
        readSizeToken('--details-min-width', 250);
      return Math.max(minimum, Math.min(400, room));
    },
    defaultWidth: () => readSizeToken('--sidebar-width', 240),
    storageKey: STORAGE_KEYS.leftSidebarWidth,
    side: 'left',
  });
  const right = usePanelResizer({
    min: () => readSizeToken('--details-min-width', 250),
    max: () => {
      const minimum = readSizeToken('--details-min-width', 250);
      const total = mainContent.value
        ? mainContent.value.getBoundingClientRect().width
        : window.innerWidth;
      return Math.max(minimum, Math.min(500, total - readSizeToken('--grid-min-width', 320)));
    },
    defaultWidth: () => readSizeToken('--details-width', 360),
    storageKey: STORAGE_KEYS.rightSidebarWidth,
    side: 'right',
  });

  const toggleSidebar = () => (sidebarCollapsed.value = !sidebarCollapsed.value);
  const toggleDetails = () => (detailsHidden.value = !detailsHidden.value);

  watch(gridSize, (size) => writeGridSize(size));
  watch(tagsVisible, (visible) => writeTagsVisible(visible));

  onMounted(() => {
    gridSize.value = readGridSize();
    // Any stored value counts: the tags show exactly when it is "true".
    const storedTags = readStored(STORAGE_KEYS.tagsVisible);
    tagsVisible.value = storedTags === null ? true : storedTags === 'true';
  });

  return {
    left,
    right,
    sidebarCollapsed,
    detailsHidden,
    gridSize,
    tagsVisible,
    toggleSidebar,
    toggleDetails,
  };
}
