import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installPageDouble } from '../test/pageDouble.js';
import { installCloseHandling } from './closeHandling.js';

describe('close handling of the main window', () => {
  let page;
  beforeEach(() => {
    page = installPageDouble();
  });
  afterEach(() => page.uninstall());

  function deferredSave() {
    let finish;
    const save = vi.fn(
      () =>
        new Promise((resolve, reject) => {
          finish = { resolve, reject };
        }),
    );
    return { save, finish: () => finish };
  }

  it('holds the first close back until the library is saved, then closes', async () => {
    const { save, finish } = deferredSave();
    installCloseHandling({ save });
    await page.flush();
    expect(page.requestClose()).toEqual({ prevented: true });
    expect(save).toHaveBeenCalledTimes(1);
    await page.flush();
    expect(page.window.closeCalls).toBe(0);
    finish().resolve();
    await page.flush();
    expect(page.window.closeCalls).toBe(1);
    expect(page.requestClose()).toEqual({ prevented: false });
  });

  it('lets a second close request through at once while the save still runs', async () => {
    const { save } = deferredSave();
    installCloseHandling({ save });
    await page.flush();
    page.requestClose();
    expect(page.requestClose()).toEqual({ prevented: false });
    expect(page.window.closed).toBe(true);
    expect(save).toHaveBeenCalledTimes(1);
  });

  it('closes even when the save fails', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { save, finish } = deferredSave();
    installCloseHandling({ save });
    await page.flush();
    page.requestClose();
    finish().reject('Failed to write snapshot: disk full');
    await page.flush();
    expect(error).toHaveBeenCalledWith(
      'Failed to save snapshot on close:',
      'Failed to write snapshot: disk full',
    );
    expect(page.window.closeCalls).toBe(1);
    expect(page.requestClose()).toEqual({ prevented: false });
  });

  it('stops watching when disposed, also before the watch was registered', async () => {
    const save = vi.fn();
    installCloseHandling({ save }).dispose();
    await page.flush();
    expect(page.requestClose()).toEqual({ prevented: false });
    expect(save).not.toHaveBeenCalled();
  });

  it('installs nothing when the shell gives no window', () => {
    const handling = installCloseHandling({
      save: vi.fn(),
      getWindow: () => {
        throw new Error('Current window not available');
      },
    });
    expect(() => handling.dispose()).not.toThrow();
  });
});
