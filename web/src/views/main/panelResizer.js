// A side panel's width: limits evaluated at every use, the stored width taken when it fits, and a
// drag on the panel's handle that stays within the limits and is stored when it ends.
import { onBeforeUnmount, onMounted, ref } from 'vue';

const value = (v) => (typeof v === 'function' ? v() : v);

/** A size token of the document root in pixels, measured when it is not a plain "px" value. */
export function readSizeToken(name, fallback) {
  try {
    const raw = getComputedStyle(document.documentElement).getPropertyValue(name).trim();
    const px = /^(-?\d+(?:\.\d+)?)px$/.exec(raw);
    if (px) return Number(px[1]);
    if (raw) {
      const probe = document.createElement('div');
      probe.style.cssText = `position:absolute;visibility:hidden;width:${raw}`;
      document.body.append(probe);
      const width = probe.getBoundingClientRect().width;
      probe.remove();
      if (Number.isFinite(width) && width > 0) return width;
    }
  } catch {
    // Measuring failed: the fallback holds.
  }
  return fallback;
}

export function usePanelResizer({
  min = 150,
  max = 600,
  defaultWidth = 240,
  storageKey = null,
  side = 'left',
} = {}) {
  const width = ref(value(defaultWidth));
  const dragging = ref(false);
  let startX = 0;
  let startWidth = 0;

  const clamp = (w) => Math.min(Math.max(w, value(min)), Math.max(value(min), value(max)));

  function loadStored() {
    if (!storageKey) return;
    try {
      const stored = Number.parseInt(localStorage.getItem(storageKey), 10);
      if (Number.isFinite(stored) && stored >= value(min) && stored <= value(max))
        width.value = stored;
    } catch (e) {
      console.warn(`Failed to load saved width from localStorage: ${e}`);
    }
  }

  function startDrag(event) {
    startX = event.clientX;
    startWidth = width.value;
    dragging.value = true;
    document.body.style.cursor = 'ew-resize';
    document.body.style.userSelect = 'none';
    event.preventDefault();
  }

  function onMove(event) {
    if (!dragging.value) return;
    const offset = event.clientX - startX;
    width.value = clamp(side === 'left' ? startWidth + offset : startWidth - offset);
  }

  function onUp() {
    if (!dragging.value) return;
    dragging.value = false;
    document.body.style.cursor = '';
    document.body.style.userSelect = '';
    if (!storageKey) return;
    try {
      localStorage.setItem(storageKey, String(width.value));
    } catch (e) {
      console.warn(`Failed to save width to localStorage: ${e}`);
    }
  }

  onMounted(() => {
    loadStored();
    document.addEventListener('mousemove', onMove);
    document.addEventListener('mouseup', onUp);
  });
  onBeforeUnmount(() => {
    document.removeEventListener('mousemove', onMove);
    document.removeEventListener('mouseup', onUp);
  });

  return { width, dragging, startDrag, loadStored, clamp };
}
