// The shared page services the library store reports through (notifications, analytics, error
// capture, translation). The store reaches them only through this object, so tests can hand in
// spies.

import { captureEvent, captureRendererError, countBucket } from '../services/analytics.js';
import { useNotify } from '../services/notify.js';

// The message tables are their own module, taken in when present.
const i18n = Object.values(import.meta.glob('../i18n/index.js', { eager: true }))[0];

const pageServices = {
  notify: (record) => useNotify().showNotification(record),
  captureEvent: (name, properties) => captureEvent(name, properties),
  captureRendererError: (source, error, extra) => captureRendererError(source, error, extra),
  countBucket,
  translate: (key, params) => (i18n?.translate ? i18n.translate(key, params) : key),
};

export const services = { ...pageServices };

/** Replaces some of the services; `null` restores the page's own. */
export function configureGifStoreServices(overrides) {
  Object.assign(services, overrides === null ? pageServices : overrides);
}
