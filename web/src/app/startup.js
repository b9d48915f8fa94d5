// Start-up of the main page, in a fixed order: analytics, the stored theme, the application with
// the client store and the library load, the language, then the views. Whatever happens, the
// splash window is closed at the end.
import { createApp } from 'vue';
import { createPinia } from 'pinia';
import App from './App.vue';
import { osDirective, warmScrollbars } from '../shared/os.js';
import { appVersion, currentWindow, invoke } from '../platform/page.js';
import {
  captureEvent,
  captureRendererError,
  countBucket,
  initAnalytics,
} from '../services/analytics.js';
import { useTheme } from '../services/theme.js';
import { useGifStore } from '../stores/gif.js';
import { pagePlatform } from '../services/platform.js';
import { afterNextFrame } from '../services/frames.js';
import { warmInterfaceFonts } from '../services/fonts.js';

export const SNAPSHOT_LOAD_TIMEOUT_MS = 10_000;

// The message catalogue is taken in when its module is present, so the page starts (showing the
// message keys) while the tables are being written.
const i18nModules = import.meta.glob('../i18n/index.js', { eager: true });

/**
 * The promise's outcome, or a rejection "{label} timed out after {ms}ms" when the time passes
 * first. The promise itself goes on.
 */
export function withTimeout(promise, ms, label) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${label} timed out after ${ms}ms`)), ms);
  });
  return Promise.race([Promise.resolve(promise), timeout]).finally(() => clearTimeout(timer));
}

/** The analytics context used when the native side cannot give one. */
export function fallbackAnalyticsContext(userAgent = globalThis.navigator?.userAgent ?? '') {
  const platform = pagePlatform({ userAgent });
  return {
    // The names the native side answers; a page that cannot tell counts as "macos".
    app_platform: { windows: 'windows', linux: 'linux' }[platform] ?? 'macos',
    app_architecture: 'unknown',
    app_device_id_hash: null,
  };
}

function componentName(instance) {
  const options = instance?.$options ?? {};
  return options.name || options.__name || 'anonymous';
}

/** Replaces the page's content with a short notice when the interface could not start. */
export function showStartupFailure(target) {
  const host = typeof target === 'string' ? document.querySelector(target) : target;
  if (!host) return;
  const notice = document.createElement('div');
  notice.className = 'pelo-startup-failure';
  Object.assign(notice.style, {
    fontFamily: 'var(--font-ui)',
    padding: 'var(--space-md)',
    color: 'var(--color-text-primary)',
    background: 'var(--color-bg-surface)',
  });
  const headline = document.createElement('p');
  headline.style.margin = '0';
  headline.textContent = 'Failed to start Pel Loma.';
  const hint = document.createElement('p');
  Object.assign(hint.style, { margin: '0', opacity: '0.8', fontSize: 'var(--text-xs)' });
  hint.textContent = 'Check DevTools console for details.';
  notice.append(headline, hint);
  host.replaceChildren(notice);
}

async function closeSplashscreen() {
  try {
    await invoke('close_splashscreen');
  } catch (error) {
    console.warn('Unable to close splashscreen', error);
    captureRendererError('close_splashscreen', error);
    try {
      await currentWindow().show();
    } catch (showError) {
      console.warn('Unable to show main window', showError);
      captureRendererError('show_main_window', showError);
    }
  }
}

function runInBackground(task, message, source) {
  Promise.resolve()
    .then(task)
    .catch((error) => {
      console.error(message, error);
      captureRendererError(source, error);
    });
}

async function applyLanguage(app, language) {
  const i18n = Object.values(i18nModules)[0];
  if (!i18n) return;
  if (typeof i18n.setLanguage === 'function') await i18n.setLanguage(language);
  const plugin = i18n.i18n ?? i18n.default;
  if (plugin && typeof plugin.install === 'function') app.use(plugin);
}

/** Runs the start-up of the main page once; answers the mounted application, or null. */
export async function startInterface({ mountPoint = '#app', root = App } = {}) {
  let app;
  try {
    console.log('[Startup] Initializing Pel Loma renderer...');

    let version;
    try {
      version = await appVersion();
    } catch {
      version = 'unknown';
    }

    let context;
    try {
      context = await invoke('get_analytics_context');
    } catch {
      context = fallbackAnalyticsContext();
    }

    await initAnalytics(version, context);

    const theme = useTheme();
    await theme.setTheme(theme.getSavedTheme());

    app = createApp(root);
    const pinia = createPinia();
    app.use(pinia);
    app.directive('os', osDirective);
    const store = useGifStore(pinia);

    const loading = store.loadSnapshot();
    warmScrollbars();
    await withTimeout(loading, SNAPSHOT_LOAD_TIMEOUT_MS, 'loadSnapshot');

    await applyLanguage(app, store.appSettings?.language ?? null);

    runInBackground(
      () => store.indexUnindexedFiles(),
      'Failed to index unindexed files on startup:',
      'startup_index_unindexed',
    );
    runInBackground(
      () => store.runStartupUpdateCheck(),
      'Failed to run startup update check:',
      'startup_update_check',
    );

    app.config.errorHandler = (error, instance, info) => {
      console.error('Vue renderer error:', error);
      captureRendererError('vue_error_handler', error, {
        info,
        component_name: componentName(instance),
      });
    };

    app.mount(mountPoint);
    runInBackground(
      () => afterNextFrame({ afterQueued: true }).then(() => warmInterfaceFonts()),
      'Failed to load the interface fonts ahead:',
      'startup_fonts',
    );

    const gifCount = store.gifs.length;
    captureEvent('app_started', {
      indexed_folder_count: store.indexedFolders.length,
      gif_count: gifCount,
      gif_count_bucket: countBucket(gifCount),
      autoplay_enabled: store.autoplayEnabled,
      view_mode: store.viewMode,
      sort_option: store.sortOption,
      has_hashed_device_id: Boolean(context?.app_device_id_hash),
    });
  } catch (error) {
    console.error('Failed to initialize app:', error);
    captureRendererError('initialize_app', error);
    showStartupFailure(mountPoint);
    app = null;
  }

  await closeSplashscreen();
  return app;
}
