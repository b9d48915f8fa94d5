import { afterEach, describe, expect, it, vi } from 'vitest';
import { mount } from '@vue/test-utils';
import { createI18n } from 'vue-i18n';
import { h, nextTick } from 'vue';
import { messagesFor, supportedLanguages } from '../../i18n/index.js';
import NotificationContainer from '../../components/NotificationContainer.vue';
import CloseQuestion from '../../app/CloseQuestion.vue';
import SaveFailureNotice from './SaveFailureNotice.vue';

let wrapper;
afterEach(() => {
  wrapper?.unmount();
  wrapper = null;
  vi.restoreAllMocks();
  document.body.innerHTML = '';
});

const REASON = 'No space left on device (os error 28)';
const i18nFor = (code) =>
  createI18n({ legacy: false, locale: code, messages: { [code]: messagesFor(code) } });

// The page has no layout here: the notice is laid out as in the window, below the toolbar.
function laidOut(bottom) {
  const real = Element.prototype.getBoundingClientRect;
  vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function rect() {
    if (!this.classList.contains('pelo-save-notice')) return real.call(this);
    return { top: bottom - 40, bottom, left: 240, right: 1000, width: 760, height: 40 };
  });
}

describe('failed-save notice', () => {
  it('is never covered by a toast: top toasts start below it while it shows', async () => {
    laidOut(96);
    let shown = true;
    wrapper = mount(NotificationContainer, {
      slots: { default: () => (shown ? h(SaveFailureNotice, { reason: REASON }) : null) },
      attachTo: document.body,
      global: { plugins: [i18nFor('en')] },
    });
    const top = (position) => {
      const toast = document.querySelector(`.pelo-toast--${position}`);
      return toast.style.top;
    };
    wrapper.vm.add({ type: 'error', title: 'Failed to update tags', duration: 0 });
    for (const position of ['top-left', 'top-center', 'bottom-right'])
      wrapper.vm.add({ title: position, position, duration: 0 });
    await nextTick();
    expect(['top-right', 'top-left', 'top-center'].map(top)).toEqual(['104px', '104px', '104px']);
    expect(top('bottom-right')).toBe('');

    // Once a save works the notice goes, and the toasts take their usual place again.
    shown = false;
    wrapper.vm.clear();
    await nextTick();
    wrapper.vm.add({ type: 'error', title: 'Failed to copy', duration: 0 });
    await nextTick();
    expect(top('top-right')).toBe('');
  });

  it.each(supportedLanguages)(
    'names its retry with the word of the close question (%s)',
    async (code) => {
      const i18n = i18nFor(code);
      wrapper = mount(SaveFailureNotice, {
        props: { reason: REASON },
        global: { plugins: [i18n] },
      });
      const question = mount(CloseQuestion, {
        props: { question: { reason: REASON, trying: false } },
        attachTo: document.body,
        global: { plugins: [i18n] },
      });
      const word = wrapper.find('.pelo-save-notice__retry').text();
      expect(word).not.toBe('');
      expect(document.querySelector('.pelo-close-question__try').textContent.trim()).toBe(word);
      question.unmount();
    },
  );
});
