// The native menu's `menu-` events and the window keys of the main window. Subscriptions are made
// one after the other when the view mounts (inside the shell only) and all ended when it unmounts,
// also those that arrive after it.
import { onBeforeUnmount, onMounted } from 'vue';
import { listen } from '../../platform/page.js';
import { takesWindowsBehaviour } from '../../services/platform.js';
import { inShell, isEditableTextTarget } from './shellPresence.js';

export function focusSearchField() {
  const field = document.querySelector('.pelo-search input');
  if (!field) return;
  field.focus();
  field.select?.();
}

/**
 * `copySelected`: copies the selected item; `settings`: { open, close, isOpen }; the rest are the
 * view's operations that menu items name.
 */
export function useMenuCommands({
  copySelected,
  settings,
  openDuplicates,
  toggleSidebar,
  toggleDetails,
  refresh,
}) {
  function menuCopy() {
    const focused = document.activeElement;
    if (isEditableTextTarget(focused)) {
      document.execCommand?.('copy');
      return;
    }
    copySelected();
  }

  function menuSelectAll() {
    const focused = document.activeElement;
    if (!focused) return;
    if (focused.matches?.('input, textarea')) focused.select?.();
    else if (focused.isContentEditable) document.execCommand?.('selectAll');
  }

  const MENU_HANDLERS = {
    'menu-open-settings': (payload) => settings.open({ focusUpdates: payload === true }),
    'menu-manage-duplicates': () => openDuplicates(),
    'menu-copy': () => menuCopy(),
    'menu-select-all': () => menuSelectAll(),
    'menu-find': () => focusSearchField(),
    'menu-toggle-sidebar': () => toggleSidebar(),
    'menu-toggle-inspector': () => toggleDetails(),
    'menu-refresh': () => refresh(),
  };

  const unlisteners = [];
  let unmounted = false;

  async function subscribeMenuEvents() {
    try {
      for (const [name, handler] of Object.entries(MENU_HANDLERS)) {
        const stop = await listen(name, (event) => handler(event?.payload));
        if (unmounted) stop();
        else unlisteners.push(stop);
      }
    } catch (error) {
      console.error('Failed to setup menu event listeners:', error);
    }
  }

  // On macOS the native menu supplies these keys; Windows and Linux take them here. A key another
  // handler has already answered (Escape closing a dialog inside the settings) is left alone, so
  // one Escape closes one layer.
  function onWindowKey(event) {
    if (!inShell() || !takesWindowsBehaviour()) return;
    if (event.defaultPrevented || isEditableTextTarget(event.target)) return;
    if ((event.metaKey || event.ctrlKey) && event.key === ',') {
      event.preventDefault();
      settings.open();
    } else if (event.key === 'Escape' && settings.isOpen()) {
      event.preventDefault();
      settings.close();
    }
  }

  onMounted(() => {
    window.addEventListener('keydown', onWindowKey);
    if (inShell()) subscribeMenuEvents();
  });

  onBeforeUnmount(() => {
    unmounted = true;
    window.removeEventListener('keydown', onWindowKey);
    while (unlisteners.length) unlisteners.pop()();
  });
}
