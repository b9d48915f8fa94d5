import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installPageDouble, rejectWith } from '../test/pageDouble.js';
import { fallbackAnalyticsContext, startInterface, withTimeout } from './startup.js';

const SNAPSHOT = { version: 'V2', gifs: [], indexed_folders: [], settings: {} };

function startablePage(overrides = {}) {
  return installPageDouble({
    version: '2.4.0',
    commands: {
      get_analytics_context: {
        app_platform: 'linux',
        app_architecture: 'x86_64',
        app_device_id_hash: null,
      },
      load_snapshot: SNAPSHOT,
      set_window_icon: null,
      close_splashscreen: null,
      index_unindexed_files: [],
      check_for_updates: null,
      save_snapshot: null,
      ...overrides,
    },
  });
}

describe('startInterface', () => {
  let page;
  let app;
  beforeEach(() => {
    document.body.innerHTML = '<div id="app"></div>';
    localStorage.clear();
    vi.spyOn(console, 'log').mockImplementation(() => {});
  });
  afterEach(() => {
    app?.unmount();
    app = null;
    page?.uninstall();
    vi.useRealTimers();
  });

  it('starts in order, mounts the interface, stores the theme and closes the splash last', async () => {
    page = startablePage();
    app = await startInterface();
    expect(app).not.toBeNull();
    expect(console.log).toHaveBeenCalledWith('[Startup] Initializing Pel Loma renderer...');
    const names = page.invocations().map((c) => c.name);
    const at = (name) => names.indexOf(name);
    expect(at('get_analytics_context')).toBeLessThan(at('load_snapshot'));
    expect(at('load_snapshot')).toBeGreaterThan(-1);
    expect(at('close_splashscreen')).toBeGreaterThan(at('load_snapshot'));
    expect(document.querySelector('#app .app-shell')).not.toBeNull();
    expect(localStorage.getItem('theme-preference')).toBe('system');
  });

  it('shows the failure notice when the library does not load in 10 s, and still closes the splash', async () => {
    vi.useFakeTimers();
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    page = startablePage();
    page.hold('load_snapshot');
    const started = startInterface();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(await started).toBeNull();
    expect(error.mock.calls[0][0]).toBe('Failed to initialize app:');
    expect(error.mock.calls[0][1].message).toBe('loadSnapshot timed out after 10000ms');
    const notice = document.querySelector('#app .pelo-startup-failure');
    expect([...notice.querySelectorAll('p')].map((p) => p.textContent)).toEqual([
      'Failed to start Pel Loma.',
      'Check DevTools console for details.',
    ]);
    expect(page.invocations('close_splashscreen')).toHaveLength(1);
  });

  it('still mounts, with an empty library, when the snapshot cannot be read', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    page = startablePage({
      load_snapshot: rejectWith('Failed to read snapshot: Permission denied'),
    });
    app = await startInterface();
    expect(app).not.toBeNull();
    expect(document.querySelector('#app .app-shell')).not.toBeNull();
    expect(document.querySelector('#app .pelo-startup-failure')).toBeNull();
    expect(page.invocations('close_splashscreen')).toHaveLength(1);
  });

  it('shows the main window itself when the splash cannot be closed', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    page = startablePage({ close_splashscreen: rejectWith('Window not found: splashscreen') });
    app = await startInterface();
    expect(warn).toHaveBeenCalledWith(
      'Unable to close splashscreen',
      'Window not found: splashscreen',
    );
    expect(page.window.showCalls).toBe(1);
  });

  it('starts with the fallback context and an unknown version when the shell cannot give them', async () => {
    page = startablePage({
      get_analytics_context: rejectWith('Not available yet: get_analytics_context'),
    });
    globalThis.__PEL__.version = () => Promise.reject('no version');
    app = await startInterface();
    expect(document.querySelector('#app .app-shell')).not.toBeNull();
    expect(page.invocations('close_splashscreen')).toHaveLength(1);
  });
});

describe('withTimeout', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('answers the outcome in time, or rejects with the label, and leaves no timer behind', async () => {
    await expect(withTimeout(Promise.resolve(7), 50, 'quick')).resolves.toBe(7);
    await expect(withTimeout(Promise.reject(new Error('own')), 50, 'quick')).rejects.toThrow('own');
    expect(vi.getTimerCount()).toBe(0);
    const slow = withTimeout(new Promise(() => {}), 250, 'loadSnapshot');
    const check = expect(slow).rejects.toThrow(/^loadSnapshot timed out after 250ms$/);
    await vi.advanceTimersByTimeAsync(250);
    await check;
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('fallback analytics context', () => {
  it.each([
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', 'windows'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)', 'macos'],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', 'linux'],
    ['', 'macos'],
  ])('%j gives %s', (agent, platform) => {
    expect(fallbackAnalyticsContext(agent)).toEqual({
      app_platform: platform,
      app_architecture: 'unknown',
      app_device_id_hash: null,
    });
  });
});
