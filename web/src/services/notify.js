// The notification service. Views reach the notification container that wraps them; code outside
// the component tree (the client store) reaches the container the page mounted.
import { getCurrentInstance, inject } from 'vue';

let pageNotifier = null;

/** Called by the notification container when it mounts; answers the function that unregisters it. */
export function registerPageNotifier(add) {
  pageNotifier = add;
  return () => {
    if (pageNotifier === add) pageNotifier = null;
  };
}

/**
 * { showNotification(record) } with record { type, title, message?, duration }. Where no container
 * can be reached the record is written to the console and nothing is shown.
 */
export function useNotify() {
  const provided = getCurrentInstance() ? inject('notify', null) : null;
  return {
    showNotification(record) {
      const add = provided ?? pageNotifier;
      if (typeof add !== 'function') {
        console.warn('Notification service not available', record);
        return undefined;
      }
      return add(record);
    },
  };
}
