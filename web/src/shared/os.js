// The `os` directive: custom scrollbars for a scrolling region. The element raises "os-scroll" with
// { scrollTop, scrollLeft } of its viewport after every scroll.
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
      const onScroll = () => {
        el.dispatchEvent(
          new CustomEvent('os-scroll', {
            detail: { scrollTop: viewport.scrollTop, scrollLeft: viewport.scrollLeft },
          }),
        );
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
