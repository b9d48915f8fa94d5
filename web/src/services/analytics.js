// Product analytics, error capture and feature flags of the main page.
//
// The analytics library is bundled with the program (its build that never loads code from the
// network) and fetched from our own assets only when analytics starts. With an empty project key
// (the repository's default) analytics stays off: nothing is fetched or sent, and every flag reads
// as its default.
import { reactive, readonly, ref } from 'vue';

/** The settings of the build, read once. */
export const analyticsSettings = Object.freeze({
  projectKey: String(import.meta.env.VITE_ANALYTICS_PROJECT_KEY ?? '').trim(),
  host: String(import.meta.env.VITE_ANALYTICS_HOST ?? '').trim(),
});

const MASK_SELECTOR = '.ph-mask';
const BLOCK_SELECTOR = '.ph-no-capture';
const MASKED_ATTRIBUTES = new Set(['title', 'aria-label', 'value']);

export const GIPHY_FLAGS = Object.freeze({
  integrationEnabled: 'giphy-integration-enabled',
  trendingEnabled: 'giphy-trending-enabled',
  stickersEnabled: 'giphy-stickers-enabled',
});
export const DUPLICATE_MANAGEMENT_FLAG = 'duplicate-management-enabled';

/** Analytics property text for a count: "0", "1", "2_5", "6_20", "21_100" or "101_plus". */
export function countBucket(value) {
  if (typeof value !== 'number' || !Number.isFinite(value) || value <= 0) return '0';
  if (value === 1) return '1';
  if (value <= 5) return '2_5';
  if (value <= 20) return '6_20';
  if (value <= 100) return '21_100';
  return '101_plus';
}

/** Session recordings show the title, label and value of masked elements as stars only. */
export function maskAttribute(name, value, element) {
  if (!MASKED_ATTRIBUTES.has(name) || typeof value !== 'string') return value;
  const masked = element && typeof element.closest === 'function' && element.closest(MASK_SELECTOR);
  return masked ? '*'.repeat(value.length) : value;
}

/** The options the library is started with. */
export function analyticsOptions(host) {
  const options = {
    defaults: '2026-01-30',
    persistence: 'localStorage',
    autocapture: false,
    capture_pageview: true,
    capture_pageleave: false,
    disable_session_recording: false,
    enable_recording_console_log: false,
    session_recording: {
      blockSelector: BLOCK_SELECTOR,
      maskTextSelector: MASK_SELECTOR,
      maskAllInputs: true,
      maskAttributeFn: maskAttribute,
    },
    disable_surveys: true,
    person_profiles: 'identified_only',
    advanced_disable_toolbar_metrics: true,
    // The bundled build has every extension inside; this makes sure none is ever fetched.
    disable_external_dependency_loading: true,
  };
  // Without a host setting the library keeps its own default, the vendor's US ingestion host.
  if (host) options.api_host = host;
  return options;
}

function asError(value) {
  if (value instanceof Error) return value;
  if (value && typeof value === 'object' && typeof value.message === 'string') {
    const error = new Error(value.message);
    if (typeof value.name === 'string' && value.name) error.name = value.name;
    if (typeof value.stack === 'string') error.stack = value.stack;
    return error;
  }
  let text;
  try {
    text = String(value);
  } catch {
    text = 'Unknown error';
  }
  return new Error(text);
}

// The frames of an error's stack without its heading line. Engines that start the stack with
// "Name: message" may spread the message over several lines, so that prefix is cut off whole:
// the message itself must never leave the page.
function stackFrames(error) {
  const stack = typeof error.stack === 'string' ? error.stack : '';
  if (!stack) return '';
  const heading = `${error.name}: ${error.message}`;
  if (stack.startsWith(heading)) return stack.slice(heading.length).replace(/^\r?\n/, '');
  return stack.split('\n').slice(1).join('\n');
}

/**
 * One analytics service. `load` answers the library (fetched on demand); the page uses the instance
 * made below from the build settings, tests make their own.
 */
export function createAnalytics({ projectKey, host, load }) {
  let library = null;
  let started = false;
  let stopFlagUpdates = null;

  const giphyFlags = reactive({
    integrationEnabled: true,
    trendingEnabled: true,
    stickersEnabled: true,
  });
  const duplicateFlag = ref(true);

  const flagValue = (name) => {
    if (!library) return true;
    try {
      const value = library.isFeatureEnabled(name, { send_event: false });
      return typeof value === 'boolean' ? value : true;
    } catch {
      return true;
    }
  };

  const refreshFlags = () => {
    for (const [key, name] of Object.entries(GIPHY_FLAGS)) giphyFlags[key] = flagValue(name);
    duplicateFlag.value = flagValue(DUPLICATE_MANAGEMENT_FLAG);
  };

  const turnOff = () => {
    if (stopFlagUpdates) {
      try {
        stopFlagUpdates();
      } catch {
        // The library is being dropped anyway.
      }
    }
    stopFlagUpdates = null;
    library = null;
    refreshFlags();
  };

  /** Starts analytics once; answers whether it is ready. */
  async function initAnalytics(version, context) {
    if (started) return library !== null;
    started = true;
    if (!projectKey) return false;
    try {
      const loaded = await load();
      loaded.init(projectKey, analyticsOptions(host));
      library = loaded;
      const hash = context?.app_device_id_hash ?? null;
      if (hash) library.identify(hash);
      library.register({
        app_platform: context?.app_platform,
        app_architecture: context?.app_architecture,
        app_version: version,
        app_environment: 'production',
        app_device_id_hash: hash,
      });
      refreshFlags();
      const unsubscribe = library.onFeatureFlags(() => refreshFlags());
      stopFlagUpdates = typeof unsubscribe === 'function' ? unsubscribe : null;
      return true;
    } catch (error) {
      console.warn('Analytics could not start:', error);
      turnOff();
      return false;
    }
  }

  /** Sends one event when analytics is ready; otherwise the event is dropped. */
  function captureEvent(name, properties = {}) {
    if (!library) return;
    try {
      library.capture(name, properties);
    } catch (error) {
      console.warn('Analytics event not sent:', error);
    }
  }

  /**
   * Reports an interface failure by its source label, the error's name, whether it has a stack and
   * the length of its message; the message text is never sent.
   */
  function captureRendererError(source, error, extra = {}) {
    const err = asError(error);
    const name = err.name || 'Error';
    const properties = {
      ...extra,
      source,
      error_name: name,
      has_stack: typeof err.stack === 'string' && err.stack.length > 0,
      message_length: (err.message ?? '').length,
    };
    captureEvent('renderer_error_captured', properties);
    if (!library) return;
    try {
      const message = `Renderer error: ${source}`;
      const reported = new Error(message);
      reported.name = name;
      const frames = properties.has_stack ? stackFrames(err) : '';
      reported.stack = `${name}: ${message}` + (frames ? `\n${frames}` : '');
      library.captureException(reported, properties);
    } catch (failure) {
      console.warn('Analytics exception not sent:', failure);
    }
    logRendererEvent(source, properties);
  }

  function logRendererEvent(source, attributes) {
    if (!library || typeof library.captureLog !== 'function') return;
    try {
      library.captureLog({ body: `renderer.${source}`, level: 'error', attributes });
    } catch (failure) {
      console.warn('Analytics log record not sent:', failure);
    }
  }

  return {
    initAnalytics,
    captureEvent,
    captureRendererError,
    isReady: () => library !== null,
    giphyFlags: readonly(giphyFlags),
    duplicateFlag: readonly(duplicateFlag),
  };
}

const analytics = createAnalytics({
  ...analyticsSettings,
  load: async () => (await import('posthog-js/dist/module.full.no-external.js')).default,
});

export const initAnalytics = analytics.initAnalytics;
export const captureEvent = analytics.captureEvent;
export const captureRendererError = analytics.captureRendererError;
export const isAnalyticsReady = analytics.isReady;

/** { integrationEnabled, trendingEnabled, stickersEnabled }, read-only and reactive. */
export function useGiphyFeatureFlags() {
  return analytics.giphyFlags;
}

/** Whether duplicate management is enabled, as a read-only reactive boolean. */
export function useDuplicateManagementFlag() {
  return analytics.duplicateFlag;
}

/**
 * Captures uncaught errors and unhandled rejections of the page. Registered when the main script
 * loads, before start-up. Answers a function that removes the hooks.
 */
export function installGlobalErrorHooks(target = window, capture = captureRendererError) {
  const onError = (event) => {
    capture('window_error', event?.error ?? new Error(event?.message ?? 'Unknown error'));
  };
  const onRejection = (event) => {
    capture('unhandled_promise_rejection', event?.reason);
  };
  target.addEventListener('error', onError);
  target.addEventListener('unhandledrejection', onRejection);
  return () => {
    target.removeEventListener('error', onError);
    target.removeEventListener('unhandledrejection', onRejection);
  };
}
