import { mount } from '@vue/test-utils';
import { defineComponent, h, inject } from 'vue';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import NotificationContainer from './NotificationContainer.vue';
import NotificationToast from './NotificationToast.vue';
import { useNotify } from '../services/notify.js';

// A view inside the container, reaching it the way views do.
const Probe = defineComponent({
  setup(_, { expose }) {
    expose({ notify: useNotify(), notifications: inject('notifications') });
    return () => h('div');
  },
});

function mountContainer() {
  const wrapper = mount(NotificationContainer, {
    slots: { default: () => h(Probe) },
    attachTo: document.body,
  });
  return { wrapper, probe: wrapper.findComponent(Probe).vm };
}

const toasts = () => [...document.querySelectorAll('.pelo-toast')];

describe('notification container', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.useRealTimers();
    document.body.innerHTML = '';
  });

  it('shows a toast for its duration, then slides it out and removes it', async () => {
    const { wrapper, probe } = mountContainer();
    probe.notify.showNotification({
      type: 'success',
      title: 'Copied',
      message: 'a.gif',
      duration: 2000,
    });
    await wrapper.vm.$nextTick();
    expect(toasts()).toHaveLength(1);
    expect(toasts()[0].classList.contains('pelo-toast--success')).toBe(true);
    expect(toasts()[0].textContent).toContain('Copied');
    await vi.advanceTimersByTimeAsync(1999);
    expect(toasts()[0].classList.contains('is-leaving')).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(toasts()[0].classList.contains('is-leaving')).toBe(true);
    await vi.advanceTimersByTimeAsync(150);
    expect(toasts()).toHaveLength(0);
    wrapper.unmount();
  });

  it('lays out one unseen toast of each type once after mount, and keeps none', async () => {
    const { wrapper } = mountContainer();
    const unseen = () => [...document.querySelectorAll('.pelo-toast-unseen')];
    let shown = [];
    for (let i = 0; i < 50 && shown.length === 0; i += 1) {
      await vi.advanceTimersByTimeAsync(10);
      shown = unseen();
    }
    expect(shown.map((t) => t.className.match(/pelo-toast--(\w+)/)[1])).toEqual([
      'success',
      'error',
      'warning',
      'info',
    ]);
    expect(shown.every((t) => t.getAttribute('aria-hidden') === 'true')).toBe(true);
    await vi.advanceTimersByTimeAsync(1000);
    expect(unseen()).toHaveLength(0);
    expect(wrapper.vm.notifications).toEqual([]);
    wrapper.unmount();
  });

  it.each([
    ['success', 3000],
    ['error', 5000],
    ['warning', 4000],
    ['info', 3000],
  ])('%s() defaults to %i ms', async (type, duration) => {
    const { wrapper, probe } = mountContainer();
    probe.notifications[type]('Title');
    await wrapper.vm.$nextTick();
    expect(wrapper.vm.notifications[0]).toMatchObject({
      id: 1,
      type,
      duration,
      position: 'top-right',
    });
    // The bar shrinks over the whole duration, four steps a second.
    const bar = toasts()[0].querySelector('.pelo-toast__progress').style;
    expect([bar.animationDuration, bar.animationTimingFunction]).toEqual([
      `${duration}ms`,
      `steps(${duration / 250})`,
    ]);
    await vi.advanceTimersByTimeAsync(duration - 1);
    expect(toasts()[0].classList.contains('is-leaving')).toBe(false);
    await vi.advanceTimersByTimeAsync(1 + 150);
    expect(toasts()).toHaveLength(0);
    wrapper.unmount();
  });

  it('keeps a toast of duration 0 until it is closed, removed or cleared', async () => {
    const { wrapper, probe } = mountContainer();
    const api = probe.notifications;
    const first = api.add({ title: 'Stays', duration: 0 });
    const second = api.add({ title: 'Stays too', duration: 0 });
    api.add({ title: 'And me', duration: 0 });
    expect([first, second]).toEqual([1, 2]);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(toasts()).toHaveLength(3);
    expect(document.querySelector('.pelo-toast__progress')).toBeNull();
    api.remove(second);
    await wrapper.vm.$nextTick();
    expect(toasts().map((t) => t.querySelector('.pelo-toast__title').textContent)).toEqual([
      'Stays',
      'And me',
    ]);
    toasts()[0].querySelector('.pelo-toast__close').click();
    await vi.advanceTimersByTimeAsync(150);
    expect(toasts()).toHaveLength(1);
    api.clear();
    await wrapper.vm.$nextTick();
    expect(toasts()).toHaveLength(0);
    expect(api.add({ title: 'Next' })).toBe(4);
    wrapper.unmount();
  });

  it('puts toasts of one position in one place, the newer one on top', async () => {
    const { wrapper, probe } = mountContainer();
    probe.notifications.info('First');
    await vi.advanceTimersByTimeAsync(400);
    probe.notifications.error('Second');
    probe.notifications.add({ title: 'Elsewhere', position: 'bottom-left' });
    await wrapper.vm.$nextTick();
    const [first, second, elsewhere] = toasts();
    expect(first.className).toContain('pelo-toast--top-right');
    expect(second.className).toContain('pelo-toast--top-right');
    // Same fixed place; the later element paints over the earlier one.
    expect(first.compareDocumentPosition(second) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    expect(elsewhere.className).toContain('pelo-toast--bottom-left');
    expect(second.getAttribute('aria-live')).toBe('assertive');
    expect(first.getAttribute('aria-live')).toBe('polite');
    wrapper.unmount();
  });

  it('is reached from outside the component tree while mounted, and not after', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { wrapper } = mountContainer();
    useNotify().showNotification({ type: 'warning', title: 'From the store', duration: 4000 });
    await wrapper.vm.$nextTick();
    expect(toasts()).toHaveLength(1);
    wrapper.unmount();
    const record = { type: 'info', title: 'Nobody listens', duration: 3000 };
    useNotify().showNotification(record);
    expect(warn).toHaveBeenCalledWith('Notification service not available', record);
  });
});

describe('NotificationToast', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('emits dismiss and then close once, whether closed by hand or by time', async () => {
    const wrapper = mount(NotificationToast, { props: { title: 'Hi', duration: 1000 } });
    await wrapper.find('.pelo-toast__close').trigger('click');
    await vi.advanceTimersByTimeAsync(5000);
    expect(Object.keys(wrapper.emitted()).filter((name) => name !== 'click')).toEqual([
      'dismiss',
      'close',
    ]);
    expect(wrapper.emitted('dismiss')).toHaveLength(1);
    expect(wrapper.emitted('close')).toHaveLength(1);
    expect(wrapper.find('.pelo-toast__close').attributes()).toMatchObject({
      'aria-label': 'notifications.close',
      title: 'common.close',
    });
  });

  it('has no close button when not dismissible, and turns the error icon', () => {
    const wrapper = mount(NotificationToast, {
      props: { type: 'error', title: 'x', dismissible: false },
    });
    expect(wrapper.find('.pelo-toast__close').exists()).toBe(false);
    expect(wrapper.find('.pelo-toast__icon').classes()).toContain('is-turned');
  });
});
