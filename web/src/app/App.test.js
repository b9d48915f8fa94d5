import { afterEach, describe, expect, it } from 'vitest';
import { mount } from '@vue/test-utils';
import { createPinia, getActivePinia } from 'pinia';
import { i18n } from '../i18n/index.js';
import { installPageDouble, rejectWith } from '../test/pageDouble.js';
import { setUpStore } from '../stores/__tests__/storeFixture.js';
import App from './App.vue';

let wrapper;
let page;
afterEach(() => {
  wrapper?.unmount();
  page?.uninstall();
});

describe('App', () => {
  it('keeps the system context menu to editable text', () => {
    page = installPageDouble({ commands: {} });
    wrapper = mount(App, {
      attachTo: document.body,
      global: { plugins: [createPinia()], stubs: { GifLibraryView: true } },
    });
    const host = document.createElement('div');
    host.innerHTML = '<input id="w"><input id="r" readonly><p id="p">text</p>';
    document.body.append(host);
    const opened = (id) =>
      document
        .getElementById(id)
        .dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }));
    expect([opened('w'), opened('r'), opened('p')]).toEqual([true, false, false]);
    host.remove();
  });

  it('asks before a close that cannot save: Retry closes once saved, quit without it, or stay', async () => {
    for (const answer of ['retry', 'quit', 'cancel', 'escape']) {
      const setup = await setUpStore({
        commands: { save_snapshot: rejectWith('Read-only file system (os error 30)') },
      });
      page = setup.page;
      wrapper = mount(App, {
        attachTo: document.body,
        global: { plugins: [getActivePinia(), i18n], stubs: { GifLibraryView: true } },
      });
      await page.flush();
      await setup.store.updateGifTags('a', ['kept']).catch(() => {});
      const question = () => document.body.querySelector('.pelo-close-question');
      const ask = async () => {
        expect(page.requestClose()).toEqual({ prevented: true });
        await page.flush();
        return question().querySelector('[role="alertdialog"]');
      };
      const dialog = await ask();
      const text = document.getElementById(dialog.getAttribute('aria-labelledby')).textContent;
      expect(text.trim()).toBe(
        'The library could not be saved: Read-only file system (os error 30)',
      );
      const [cancel, quit, again] = dialog.querySelectorAll('button');
      expect([cancel, quit, again].map((b) => b.textContent.trim())).toEqual([
        'Cancel',
        'Quit without saving',
        'Retry',
      ]);
      expect(document.activeElement).toBe(again);
      expect(page.window.closed).toBe(false);
      const saves = page.invocations('save_snapshot').length;

      if (answer === 'retry') {
        page.answer('save_snapshot', null);
        again.click();
        await page.flush();
        expect(page.invocations('save_snapshot')).toHaveLength(saves + 1);
        expect(page.argsOf('save_snapshot').snapshot.gifs[0].tags).toEqual(['kept']);
      } else if (answer === 'quit') {
        quit.click();
        await page.flush();
        expect(page.invocations('save_snapshot')).toHaveLength(saves);
      } else {
        // Back to the window: the shell hears the close is taken back, and the next close
        // starts over, saving and asking again.
        if (answer === 'cancel') cancel.click();
        else document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
        await page.flush();
        expect(question()).toBeNull();
        expect(page.invocations('save_snapshot')).toHaveLength(saves);
        expect(page.window).toMatchObject({ closed: false, closing: false, withdrawCalls: 1 });
        await ask();
        expect(page.invocations('save_snapshot')).toHaveLength(saves + 1);
        question().querySelector('.pelo-close-question__quit').click();
        await page.flush();
      }
      expect(page.window.closed).toBe(true);
      expect(question()).toBeNull();
      wrapper.unmount();
      wrapper = null;
      page.uninstall();
    }
  });
});
