import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installPageDouble } from '../test/pageDouble.js';
import { installCloseHandling } from './closeHandling.js';

describe('close handling of the main window', () => {
  let page;
  let logged;
  beforeEach(() => {
    page = installPageDouble();
    logged = {
      error: vi.spyOn(console, 'error').mockImplementation(() => {}),
      warn: vi.spyOn(console, 'warn').mockImplementation(() => {}),
    };
  });
  afterEach(() => {
    page.uninstall();
    vi.restoreAllMocks();
  });

  // A save that waits until the test settles it; each call is a new one.
  function deferredSave() {
    const runs = [];
    const save = vi.fn(
      () =>
        new Promise((resolve, reject) => {
          runs.push({ resolve, reject });
        }),
    );
    return { save, last: () => runs.at(-1) };
  }

  // The close handling with a question the test reads: `asked` holds what it shows now.
  async function installAsking(save) {
    const shown = { asked: null };
    const handling = installCloseHandling({ save, ask: (q) => (shown.asked = q) });
    await page.flush();
    return { handling, shown };
  }

  it('holds the first close back until the library is saved, then closes', async () => {
    const { save, last } = deferredSave();
    installCloseHandling({ save });
    await page.flush();
    expect(page.requestClose()).toEqual({ prevented: true });
    expect(save).toHaveBeenCalledTimes(1);
    await page.flush();
    expect(page.window.closeCalls).toBe(0);
    last().resolve();
    await page.flush();
    expect(page.window.closeCalls).toBe(1);
    expect(page.window.closed).toBe(true);
  });

  it('a second close while the save runs hides the window; the save ends and closes it', async () => {
    const { save, last } = deferredSave();
    await installAsking(save);
    page.requestClose();
    expect(page.requestClose()).toEqual({ hidden: true });
    expect([page.window.hidden, page.window.closed]).toEqual([true, false]);
    last().resolve();
    await page.flush();
    expect(page.window.closed).toBe(true);
    expect(save).toHaveBeenCalledTimes(1);
  });

  it('a failed save asks with its reason; Try again saves again until it works, then closes', async () => {
    const { save, last } = deferredSave();
    const { handling, shown } = await installAsking(save);
    page.requestClose();
    last().reject('No space left on device (os error 28)');
    await page.flush();
    expect(shown.asked).toEqual({ reason: 'No space left on device (os error 28)', trying: false });
    expect([page.window.closed, page.window.hidden, page.window.showCalls]).toEqual([
      false,
      false,
      0,
    ]);

    handling.tryAgain();
    handling.tryAgain(); // a second click while it saves
    expect(save).toHaveBeenCalledTimes(2);
    expect(shown.asked).toEqual({ reason: 'No space left on device (os error 28)', trying: true });
    last().reject('Read-only file system (os error 30)');
    await page.flush();
    expect(shown.asked).toEqual({ reason: 'Read-only file system (os error 30)', trying: false });
    expect(page.window.closed).toBe(false);

    handling.tryAgain();
    last().resolve();
    await page.flush();
    expect(shown.asked).toBeNull();
    expect(page.window.closed).toBe(true);
    expect(save).toHaveBeenCalledTimes(3);
  });

  it('Quit without saving closes at once, without another save', async () => {
    const { save, last } = deferredSave();
    const { handling, shown } = await installAsking(save);
    handling.quitWithoutSaving(); // nothing asked yet: nothing to answer
    page.requestClose();
    last().reject('Read-only file system (os error 30)');
    await page.flush();
    handling.quitWithoutSaving();
    await page.flush();
    expect(shown.asked).toBeNull();
    expect(page.window.closed).toBe(true);
    expect(save).toHaveBeenCalledTimes(1);
    expect(logged.warn).toHaveBeenCalledWith(
      'Closing without saving the library:',
      'Read-only file system (os error 30)',
    );
  });

  it('Cancel takes the close back: the shell hears it, and the next close saves and asks anew', async () => {
    const { save, last } = deferredSave();
    const { handling, shown } = await installAsking(save);
    handling.cancel(); // nothing asked yet: nothing to take back
    page.requestClose();
    handling.cancel(); // while the close saves: the save decides
    expect(page.window.withdrawCalls).toBe(0);
    last().reject('disk full');
    await page.flush();
    handling.cancel();
    await page.flush();
    expect(shown.asked).toBeNull();
    expect(page.window).toMatchObject({ closed: false, closing: false, withdrawCalls: 1 });
    page.setHidden(true); // the window minimised afterwards is no second close
    await page.flush();
    expect(save).toHaveBeenCalledTimes(1);
    page.setHidden(false);

    expect(page.requestClose()).toEqual({ prevented: true });
    expect(save).toHaveBeenCalledTimes(2);
    last().reject('still full');
    await page.flush();
    expect(shown.asked).toEqual({ reason: 'still full', trying: false });
    handling.tryAgain();
    last().resolve();
    await page.flush();
    expect(page.window.closed).toBe(true);
  });

  // An unattended close (a signal, the end of the session) never asks: it saves once more, and
  // closes whatever came of it, logging a failure.
  it.each([
    ['a close that is unattended from the start', 'first'],
    ['one that comes while the close saves', 'while saving'],
    ['one that comes while the question waits', 'while asking'],
  ])('%s saves once more and closes without asking', async (_, when) => {
    for (const outcome of ['fails', 'works']) {
      page.uninstall();
      page = installPageDouble();
      logged.error.mockClear();
      const { save, last } = deferredSave();
      const { shown } = await installAsking(save);
      page.requestClose({ unattended: when === 'first' });
      if (when !== 'first') {
        if (when === 'while asking') {
          last().reject('disk full');
          await page.flush();
          expect(shown.asked).toEqual({ reason: 'disk full', trying: false });
        }
        page.requestClose({ unattended: true });
        expect(shown.asked).toBeNull();
      }
      const tries = when === 'while asking' ? 2 : 1;
      expect(save).toHaveBeenCalledTimes(tries);
      if (outcome === 'fails') last().reject('still full');
      else last().resolve();
      await page.flush();
      expect(shown.asked).toBeNull();
      expect(page.window.closed).toBe(true);
      expect(save).toHaveBeenCalledTimes(tries);
      const gaveUp = logged.error.mock.calls.some(
        ([text, reason]) =>
          text === 'Closing without saving the library, nobody to ask:' && reason === 'still full',
      );
      expect(gaveUp).toBe(outcome === 'fails');
    }
  });

  it('a close while the question waits hides the window and saves once more: closed once saved', async () => {
    const { save, last } = deferredSave();
    const { shown } = await installAsking(save);
    page.requestClose();
    last().reject('disk full');
    await page.flush();
    expect(page.requestClose()).toEqual({ hidden: true });
    expect(save).toHaveBeenCalledTimes(2);
    last().resolve();
    await page.flush();
    expect(shown.asked).toBeNull();
    expect(page.window.closed).toBe(true);
  });

  it('a hidden question that still cannot save waits as it is, and does not show the window', async () => {
    const { save, last } = deferredSave();
    const { handling, shown } = await installAsking(save);
    page.requestClose();
    last().reject('disk full');
    await page.flush();
    page.setHidden(true); // minimised, say: the user may be freeing space
    last().reject('disk full');
    await page.flush();
    expect(shown.asked).toEqual({ reason: 'disk full', trying: false });
    expect([page.window.closed, page.window.showCalls, save.mock.calls.length]).toEqual([
      false,
      0,
      2,
    ]);
    page.setHidden(false);
    handling.tryAgain();
    last().resolve();
    await page.flush();
    expect(page.window.closed).toBe(true);
  });

  it('a question that comes up after a second close hid the window shows it again to ask', async () => {
    const { save, last } = deferredSave();
    const { shown } = await installAsking(save);
    page.requestClose();
    page.requestClose();
    expect(page.window.hidden).toBe(true);
    last().reject('disk full');
    await page.flush();
    expect(shown.asked).toEqual({ reason: 'disk full', trying: false });
    expect([page.window.hidden, page.window.showCalls, page.window.closed]).toEqual([
      false,
      1,
      false,
    ]);
    expect(save).toHaveBeenCalledTimes(1);
  });

  it('without a way to ask, closes even when the save fails', async () => {
    const { save, last } = deferredSave();
    installCloseHandling({ save });
    await page.flush();
    page.requestClose();
    last().reject('Failed to write snapshot: disk full');
    await page.flush();
    expect(logged.error).toHaveBeenCalledWith(
      'Failed to save snapshot on close:',
      'Failed to write snapshot: disk full',
    );
    expect(page.window.closed).toBe(true);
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
