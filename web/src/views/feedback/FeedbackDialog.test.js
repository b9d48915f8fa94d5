import { mount } from '@vue/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installPageDouble, rejectWith } from '../../test/pageDouble.js';
import FeedbackDialog from './FeedbackDialog.vue';

let page;
let wrapper;
afterEach(() => {
  wrapper?.unmount();
  page?.uninstall();
});

const notify = vi.fn();
function open(commands = { submit_feedback_message: null }) {
  notify.mockReset();
  page = installPageDouble({ commands });
  wrapper = mount(FeedbackDialog, {
    props: { show: true },
    attachTo: document.body,
    global: { provide: { notify } },
  });
  return wrapper;
}
const $ = (selector) => document.body.querySelector(selector);
async function fill({ contact = 'me@example.org', message = 'It broke', type } = {}) {
  const set = async (selector, value) => {
    const el = $(selector);
    el.value = value;
    el.dispatchEvent(new Event(el.tagName === 'SELECT' ? 'change' : 'input'));
    await wrapper.vm.$nextTick();
  };
  await set('.feedback-contact', contact);
  await set('.feedback-message', message);
  if (type) await set('.feedback-type', type);
}
const tick = async (checked) => {
  const box = $('.feedback-device-info');
  box.checked = checked;
  box.dispatchEvent(new Event('change'));
  await wrapper.vm.$nextTick();
};

describe('FeedbackDialog', () => {
  it.each([
    ['blank contact', { contact: '   ' }],
    ['blank message', { message: ' \n ' }],
  ])('keeps sending disabled with a %s', async (_name, fields) => {
    open();
    await fill(fields);
    expect($('.feedback-send').disabled).toBe(true);
  });

  it('sends trimmed fields with the consent of a problem report, then thanks and closes', async () => {
    open();
    await fill({ contact: '  @me  ', message: '  Crash on start \n' });
    await tick(true);
    $('.feedback-send').click();
    await page.flush();
    expect(page.argsOf('submit_feedback_message')).toEqual({
      payload: {
        way_of_contact: '@me',
        message_type: 'Bug Report',
        message: 'Crash on start',
        include_system_info: true,
      },
    });
    expect(notify).toHaveBeenCalledWith({
      type: 'success',
      title: 'Message sent',
      message: 'Thanks for your feedback.',
      duration: 3500,
    });
    expect(wrapper.emitted('close')).toHaveLength(1);
  });

  it('drops the consent when the type changes and shows it unticked on return', async () => {
    open();
    await fill();
    await tick(true);
    await fill({ type: 'Support' });
    expect($('.feedback-device-info')).toBeNull();
    $('.feedback-send').click();
    await page.flush();
    expect(page.argsOf('submit_feedback_message').payload).toMatchObject({
      message_type: 'Support',
      include_system_info: false,
    });
    await fill({ type: 'Bug Report' });
    expect($('.feedback-device-info').checked).toBe(false);
  });

  it('shows the native failure, stays open, sends once while busy and again afterwards', async () => {
    open({
      submit_feedback_message: rejectWith('Feedback service answered 503 Service Unavailable'),
    });
    await fill();
    const held = page.hold('submit_feedback_message');
    $('.feedback-send').click();
    await wrapper.vm.$nextTick();
    expect($('.feedback-send').textContent.trim()).toBe('Sending…');
    $('.feedback-send').click();
    held.reject('Feedback service answered 503 Service Unavailable');
    await page.flush();
    expect(page.invocations('submit_feedback_message')).toHaveLength(1);
    expect(notify).toHaveBeenCalledWith({
      type: 'error',
      title: 'Failed to send message',
      message: 'Feedback service answered 503 Service Unavailable',
      duration: 5000,
    });
    expect(wrapper.emitted('close')).toBeUndefined();
    $('.feedback-send').click();
    await page.flush();
    expect(page.invocations('submit_feedback_message')).toHaveLength(2);
    expect(page.argsOf('submit_feedback_message', 0)).toEqual(
      page.argsOf('submit_feedback_message', 1),
    );
  });

  it('closes by Cancel, the close button or a click beside it, and opens again empty', async () => {
    open();
    for (const selector of ['.feedback-cancel', '.feedback-close', '.feedback-overlay']) {
      await fill({ type: 'Support' });
      $(selector).click();
      expect(wrapper.emitted('close').length).toBeGreaterThan(0);
      await wrapper.setProps({ show: false });
      await wrapper.setProps({ show: true });
      expect([
        $('.feedback-contact').value,
        $('.feedback-message').value,
        $('.feedback-type').value,
      ]).toEqual(['', '', 'Bug Report']);
    }
    $('.feedback-dialog').click();
    expect(wrapper.emitted('close')).toHaveLength(3);
  });
});
