// Escape on the document, listened for only while `active` holds (dialogs), or for the life of
// the component when no condition is given (menus of the toolbar and the sidebar).
import { onBeforeUnmount, onMounted, watch } from 'vue';

export function useEscape(handler, active = null) {
  const onKey = (event) => {
    if (event.key === 'Escape') handler(event);
  };
  const add = () => document.addEventListener('keydown', onKey);
  const remove = () => document.removeEventListener('keydown', onKey);
  if (active) {
    watch(active, (on) => (on ? add() : remove()), { immediate: true });
  } else {
    onMounted(add);
  }
  onBeforeUnmount(remove);
}
