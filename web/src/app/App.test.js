import { afterEach, describe, expect, it } from 'vitest';
import { mount } from '@vue/test-utils';
import { createPinia } from 'pinia';
import { installPageDouble } from '../test/pageDouble.js';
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
});
