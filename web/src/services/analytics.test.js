import { nextTick } from 'vue';
import { describe, expect, it, vi } from 'vitest';
import {
  analyticsOptions,
  countBucket,
  createAnalytics,
  installGlobalErrorHooks,
  maskAttribute,
} from './analytics.js';

const CONTEXT = { app_platform: 'linux', app_architecture: 'x86_64', app_device_id_hash: 'abc123' };

// A stand-in for the analytics library: records what the service does with it.
function fakeLibrary(flags = {}) {
  let flagListener = null;
  return {
    init: vi.fn(),
    identify: vi.fn(),
    register: vi.fn(),
    capture: vi.fn(),
    captureException: vi.fn(),
    captureLog: vi.fn(),
    isFeatureEnabled: vi.fn((name) => flags[name]),
    onFeatureFlags: vi.fn((listener) => {
      flagListener = listener;
      return () => {
        flagListener = null;
      };
    }),
    setFlags(next) {
      Object.assign(flags, next);
      flagListener?.();
    },
  };
}

async function started(flags, { host = 'https://ingest.example.test' } = {}) {
  const library = fakeLibrary(flags);
  const analytics = createAnalytics({ projectKey: 'phc_test', host, load: async () => library });
  expect(await analytics.initAnalytics('1.2.3', CONTEXT)).toBe(true);
  return { analytics, library };
}

describe('countBucket', () => {
  it.each([
    [0, '0'],
    [-3, '0'],
    [Number.NaN, '0'],
    [Infinity, '0'],
    ['7', '0'],
    [undefined, '0'],
    [1, '1'],
    [1.5, '2_5'],
    [5, '2_5'],
    [6, '6_20'],
    [20, '6_20'],
    [21, '21_100'],
    [100, '21_100'],
    [101, '101_plus'],
    [1e9, '101_plus'],
  ])('%s gives %s', (value, bucket) => {
    expect(countBucket(value)).toBe(bucket);
  });
});

describe('analytics with an empty project key', () => {
  it('never loads the library, sends nothing and reads every flag as true', async () => {
    const load = vi.fn();
    const analytics = createAnalytics({ projectKey: '', host: '', load });
    expect(await analytics.initAnalytics('1.0.0', CONTEXT)).toBe(false);
    analytics.captureEvent('app_started', { gif_count: 3 });
    analytics.captureRendererError('initialize_app', new Error('boom'));
    expect(load).not.toHaveBeenCalled();
    expect(analytics.isReady()).toBe(false);
    expect({ ...analytics.giphyFlags }).toEqual({
      integrationEnabled: true,
      trendingEnabled: true,
      stickersEnabled: true,
    });
    expect(analytics.duplicateFlag.value).toBe(true);
  });

  it('is the page default: the bundled library chunk is never imported', async () => {
    const imported = vi.fn();
    vi.doMock('posthog-js/dist/module.full.no-external.js', () => {
      imported();
      return { default: fakeLibrary() };
    });
    vi.stubEnv('VITE_ANALYTICS_PROJECT_KEY', '');
    vi.resetModules();
    const page = await import('./analytics.js');
    expect(page.analyticsSettings.projectKey).toBe('');
    await page.initAnalytics('1.0.0', CONTEXT);
    page.captureEvent('app_started', {});
    expect(imported).not.toHaveBeenCalled();
    expect(page.useGiphyFeatureFlags().integrationEnabled).toBe(true);
    expect(page.useDuplicateManagementFlag().value).toBe(true);
    vi.doUnmock('posthog-js/dist/module.full.no-external.js');
  });
});

describe('analytics with a project key', () => {
  it('reads the key and host of the build and starts the bundled library through them', async () => {
    const library = fakeLibrary();
    vi.doMock('posthog-js/dist/module.full.no-external.js', () => ({ default: library }));
    vi.stubEnv('VITE_ANALYTICS_PROJECT_KEY', '  phc_build  ');
    vi.stubEnv('VITE_ANALYTICS_HOST', ' https://ingest.example.test ');
    vi.resetModules();
    const page = await import('./analytics.js');
    expect(await page.initAnalytics('1.0.0', CONTEXT)).toBe(true);
    expect(library.init).toHaveBeenCalledWith(
      'phc_build',
      expect.objectContaining({ api_host: 'https://ingest.example.test' }),
    );
    page.captureEvent('app_started', { gif_count: 2 });
    expect(library.capture).toHaveBeenCalledWith('app_started', { gif_count: 2 });
    vi.doUnmock('posthog-js/dist/module.full.no-external.js');
  });

  it('loads a bundled library that can be started', async () => {
    const bundled = await import('posthog-js/dist/module.full.no-external.js');
    expect(typeof bundled.default.init).toBe('function');
    expect(typeof bundled.default.onFeatureFlags).toBe('function');
    expect(typeof bundled.default.captureLog).toBe('function');
  }, 30_000);

  it('starts the library with the recording masks and registers the app properties', async () => {
    const { library } = await started({});
    const [key, options] = library.init.mock.calls[0];
    expect(key).toBe('phc_test');
    expect(options).toMatchObject({
      api_host: 'https://ingest.example.test',
      defaults: '2026-01-30',
      persistence: 'localStorage',
      autocapture: false,
      capture_pageview: true,
      capture_pageleave: false,
      disable_session_recording: false,
      enable_recording_console_log: false,
      session_recording: {
        blockSelector: '.ph-no-capture',
        maskTextSelector: '.ph-mask',
        maskAllInputs: true,
      },
      disable_surveys: true,
      person_profiles: 'identified_only',
      advanced_disable_toolbar_metrics: true,
      disable_external_dependency_loading: true,
    });
    expect(library.identify).toHaveBeenCalledWith('abc123');
    expect(library.register).toHaveBeenCalledWith({
      app_platform: 'linux',
      app_architecture: 'x86_64',
      app_version: '1.2.3',
      app_environment: 'production',
      app_device_id_hash: 'abc123',
    });
  });

  it('leaves the host to the library when none is set, and identifies nobody without a hash', async () => {
    expect(analyticsOptions('')).not.toHaveProperty('api_host');
    const library = fakeLibrary();
    const analytics = createAnalytics({
      projectKey: 'phc_test',
      host: '',
      load: async () => library,
    });
    await analytics.initAnalytics('1.0.0', { ...CONTEXT, app_device_id_hash: null });
    expect(library.identify).not.toHaveBeenCalled();
    expect(library.register.mock.calls[0][0].app_device_id_hash).toBeNull();
  });

  it('reads flags as booleans only, and follows flag updates', async () => {
    const { analytics, library } = await started({
      'giphy-integration-enabled': false,
      'giphy-trending-enabled': 'variant-b',
    });
    expect({ ...analytics.giphyFlags }).toEqual({
      integrationEnabled: false,
      trendingEnabled: true,
      stickersEnabled: true,
    });
    library.setFlags({ 'duplicate-management-enabled': false, 'giphy-integration-enabled': true });
    await nextTick();
    expect(analytics.duplicateFlag.value).toBe(false);
    expect(analytics.giphyFlags.integrationEnabled).toBe(true);
  });

  it('turns itself off when the library fails to start', async () => {
    const library = fakeLibrary({ 'giphy-stickers-enabled': false });
    library.register.mockImplementation(() => {
      throw new Error('storage full');
    });
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const analytics = createAnalytics({
      projectKey: 'phc_test',
      host: '',
      load: async () => library,
    });
    expect(await analytics.initAnalytics('1.0.0', CONTEXT)).toBe(false);
    analytics.captureEvent('app_started', {});
    expect(library.capture).not.toHaveBeenCalled();
    expect(analytics.giphyFlags.stickersEnabled).toBe(true);
    const failedLoad = createAnalytics({
      projectKey: 'k',
      host: '',
      load: () => Promise.reject(new Error('x')),
    });
    expect(await failedLoad.initAnalytics('1.0.0', CONTEXT)).toBe(false);
  });
});

describe('captureRendererError', () => {
  it('reports name, stack presence and message length, never the message', async () => {
    const { analytics, library } = await started({});
    const error = new TypeError('secret /home/me/private.gif\nsecond line');
    analytics.captureRendererError('settings_save', error, { mode: 'merge' });

    const properties = {
      mode: 'merge',
      source: 'settings_save',
      error_name: 'TypeError',
      has_stack: true,
      message_length: error.message.length,
    };
    expect(library.capture).toHaveBeenCalledWith('renderer_error_captured', properties);
    const [reported, reportedProperties] = library.captureException.mock.calls[0];
    expect(reported.name).toBe('TypeError');
    expect(reported.message).toBe('Renderer error: settings_save');
    expect(reported.stack.startsWith('TypeError: Renderer error: settings_save\n')).toBe(true);
    expect(reported.stack).not.toContain('secret');
    expect(reported.stack).not.toContain('second line');
    expect(reportedProperties).toEqual(properties);
    expect(library.captureLog).toHaveBeenCalledWith({
      body: 'renderer.settings_save',
      level: 'error',
      attributes: properties,
    });
  });

  it('turns a value that is not an error into one', async () => {
    const { analytics, library } = await started({});
    analytics.captureRendererError('close_splashscreen', 'Window not found: splashscreen');
    analytics.captureRendererError('unhandled_promise_rejection', undefined);
    const [first, second] = library.capture.mock.calls.map((call) => call[1]);
    expect(first).toMatchObject({ error_name: 'Error', message_length: 30 });
    expect(second).toMatchObject({ error_name: 'Error', message_length: 'undefined'.length });
  });
});

describe('recording masks and global hooks', () => {
  it('masks title, label and value inside masked elements only', () => {
    document.body.innerHTML =
      '<div class="ph-mask"><span id="inner" title="a.gif"></span></div><span id="outer"></span>';
    const inner = document.getElementById('inner');
    const outer = document.getElementById('outer');
    expect(maskAttribute('title', 'a.gif', inner)).toBe('*****');
    expect(maskAttribute('aria-label', 'Cats', inner)).toBe('****');
    expect(maskAttribute('class', 'thumb', inner)).toBe('thumb');
    expect(maskAttribute('title', 'a.gif', outer)).toBe('a.gif');
  });

  it('captures uncaught errors and unhandled rejections until removed', () => {
    const target = new EventTarget();
    const capture = vi.fn();
    const remove = installGlobalErrorHooks(target, capture);
    const boom = new Error('boom');
    target.dispatchEvent(Object.assign(new Event('error'), { error: boom }));
    target.dispatchEvent(Object.assign(new Event('error'), { message: 'Script error.' }));
    target.dispatchEvent(Object.assign(new Event('unhandledrejection'), { reason: 'no answer' }));
    expect(capture.mock.calls[0]).toEqual(['window_error', boom]);
    expect(capture.mock.calls[1][1].message).toBe('Script error.');
    expect(capture.mock.calls[2]).toEqual(['unhandled_promise_rejection', 'no answer']);
    remove();
    target.dispatchEvent(new Event('error'));
    expect(capture).toHaveBeenCalledTimes(3);
  });
});
