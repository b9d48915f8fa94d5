// The shared page services the library store reports through (notifications, analytics, error
// capture, translation). The store reaches them only through this object, so start-up can hand in the
// page's services and tests can hand in spies.

const fallback = {
  notify(record) {
    console.warn('Notification service not available', record);
  },
  captureEvent() {},
  captureRendererError() {},
  countBucket(n) {
    if (!Number.isFinite(n) || n <= 0) return '0';
    if (n === 1) return '1';
    if (n <= 5) return '2_5';
    if (n <= 20) return '6_20';
    if (n <= 100) return '21_100';
    return '101_plus';
  },
  translate: (key) => key,
};

export const services = { ...fallback };

/** Replaces some of the services; `null` restores the fallbacks. */
export function configureGifStoreServices(overrides) {
  if (overrides === null) {
    Object.assign(services, fallback);
    return;
  }
  Object.assign(services, overrides);
}
