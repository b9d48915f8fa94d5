// The `os` directive: custom scrollbars for a scrolling region. The element raises "os-scroll" with
// { scrollTop, scrollLeft } of its viewport after every scroll, each read when first asked for.
import { OverlayScrollbars } from 'overlayscrollbars';

export const DEFAULT_SCROLLBAR_OPTIONS = Object.freeze({
  theme: 'os-theme-pel-loma',
  autoHide: 'leave',
  autoHideDelay: 350,
  clickScroll: true,
});

/** The directive's value merged over the defaults; its `scrollbars` merged over ours. */
export function scrollbarOptions(value) {
  const given = value && typeof value === 'object' ? value : {};
  return {
    ...given,
    scrollbars: { ...DEFAULT_SCROLLBAR_OPTIONS, ...(given.scrollbars ?? {}) },
  };
}

const instances = new WeakMap();

export function createOsDirective(create = OverlayScrollbars) {
  return {
    mounted(el, binding) {
      const instance = create(el, scrollbarOptions(binding.value));
      const viewport = instance.elements().viewport;
      // Each position is read once a listener asks for it (and then kept for the event): every
      // read is a read of the layout, and the grid and the list want the top alone.
      const onScroll = () => {
        let top;
        let left;
        const detail = {
          get scrollTop() {
            return (top ??= viewport.scrollTop);
          },
          get scrollLeft() {
            return (left ??= viewport.scrollLeft);
          },
        };
        el.dispatchEvent(new CustomEvent('os-scroll', { detail }));
      };
      viewport.addEventListener('scroll', onScroll, { passive: true });
      instances.set(el, { instance, viewport, onScroll });
    },
    updated(el, binding) {
      instances.get(el)?.instance.options(scrollbarOptions(binding.value));
    },
    unmounted(el) {
      const entry = instances.get(el);
      if (!entry) return;
      entry.viewport.removeEventListener('scroll', entry.onScroll);
      entry.instance.destroy();
      instances.delete(el);
    },
  };
}

export const osDirective = createOsDirective();

/**
 * A test for the directive's `update.ignoreMutation`: true for a change inside an element that
 * matches `selector`. A view that knows its content's size from its own arithmetic ignores the
 * changes of its rows this way and has the scrollbars measure again (remeasureScrollbars) when
 * that size changes: otherwise every row a scroll or a sort adds, removes or rewrites has them
 * measure the whole content at once, a layout of the page in the middle of the change.
 */
export function mutationsInside(selector) {
  return (mutation) => {
    const node = mutation.target;
    const element = node.nodeType === 1 ? node : node.parentElement;
    return Boolean(element?.closest?.(selector));
  };
}

/** The scrollbars of `el` (an element with the directive) measure its content again. */
export function remeasureScrollbars(el) {
  if (el) OverlayScrollbars(el)?.update();
}

/**
 * Readies the scrollbars ahead of their first region: OverlayScrollbars measures the page's
 * environment and sets itself up at its first instance, which would otherwise fall in the first
 * screen's mount (about 100 ms of it with a large library). One instance is made and removed on a
 * hidden element of its own, while the page has nothing else to do (the library on its way).
 */
export function warmScrollbars(doc = globalThis.document, create = OverlayScrollbars) {
  if (!doc?.body) return;
  const probe = doc.createElement('div');
  probe.style.cssText =
    'position:fixed;visibility:hidden;left:-200px;top:0;width:100px;height:100px';
  doc.body.append(probe);
  try {
    create(probe, scrollbarOptions(undefined)).destroy();
  } catch {
    // the first region sets them up instead
  } finally {
    probe.remove();
  }
}
