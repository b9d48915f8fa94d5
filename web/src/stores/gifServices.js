// The shared page services the library store reports through (notifications, analytics, error
// capture, translation). The store reaches them only through this object, so tests can hand in spies
// and start-up can hand in what the page sets up later (the message tables' `translate`).

import { captureEvent, captureRendererError, countBucket } from '../services/analytics.js';
import { useNotify } from '../services/notify.js';

const pageServices = {
  notify: (record) => useNotify().showNotification(record),
  captureEvent: (name, properties) => captureEvent(name, properties),
  captureRendererError: (source, error, extra) => captureRendererError(source, error, extra),
  countBucket,
  // Message keys stand for themselves until the page hands in its message tables.
  translate: (key) => key,
};

export const services = { ...pageServices };

/** Replaces some of the services; `null` restores the page's own. */
export function configureGifStoreServices(overrides) {
  Object.assign(services, overrides === null ? pageServices : overrides);
}
