import { mount } from '@vue/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import GuidedTour from './GuidedTour.vue';

const step = (overrides = {}) => ({
  isVisible: true,
  targetSelector: '[data-tour-target="search-input"]',
  title: 'Search',
  description: 'Find GIFs by name or tag.',
  stepIndex: 2,
  stepCount: 6,
  canGoPrev: true,
  canGoNext: true,
  ...overrides,
});

async function measured(wrapper) {
  await wrapper.vm.$nextTick();
  await new Promise((resolve) => requestAnimationFrame(resolve));
  await wrapper.vm.$nextTick();
}

describe('GuidedTour', () => {
  let target;
  beforeEach(() => {
    vi.spyOn(window, 'innerWidth', 'get').mockReturnValue(1280);
    vi.spyOn(window, 'innerHeight', 'get').mockReturnValue(800);
    target = document.createElement('input');
    target.dataset.tourTarget = 'search-input';
    document.body.append(target);
    vi.spyOn(target, 'getBoundingClientRect').mockReturnValue({
      left: 500,
      top: 300,
      right: 600,
      bottom: 340,
      width: 100,
      height: 40,
    });
  });
  afterEach(() => {
    document.body.innerHTML = '';
  });

  it('highlights the target and places the card beside it', async () => {
    const wrapper = mount(GuidedTour, { props: step(), attachTo: document.body });
    await measured(wrapper);
    expect(document.querySelectorAll('.pelo-tour__dim')).toHaveLength(4);
    const highlight = document.querySelector('.pelo-tour__highlight');
    expect(highlight.style.left).toBe('490px');
    expect(highlight.style.width).toBe('120px');
    const card = document.querySelector('.pelo-tour__card');
    expect([card.style.left, card.style.top]).toEqual(['616px', '200px']);
    expect(card.querySelector('.pelo-tour__counter').textContent).toBe('3 / 6');
    expect(card.getAttribute('role')).toBe('dialog');
    expect(document.getElementById(card.getAttribute('aria-labelledby')).textContent).toBe(
      'Search',
    );
    wrapper.unmount();
  });

  it('on the last step only CLOSE or the dimmed area ends the tour', async () => {
    const wrapper = mount(GuidedTour, {
      props: step({ stepIndex: 5, canGoNext: false, nextLabel: '→', closeLabel: 'CLOSE' }),
      attachTo: document.body,
    });
    await measured(wrapper);
    const next = document.querySelector('.pelo-tour__next');
    expect(next.disabled).toBe(true);
    next.click();
    document.querySelector('.pelo-tour__previous').click();
    document.querySelector('.pelo-tour__close').click();
    document.querySelectorAll('.pelo-tour__dim')[3].click();
    expect(wrapper.emitted()).toMatchObject({ previous: [[]], close: [[], []] });
    expect(wrapper.emitted('next')).toBeUndefined();
    wrapper.unmount();
  });

  it('centres the card over a full dim without a highlight when the target is missing', async () => {
    const wrapper = mount(GuidedTour, {
      props: step({ targetSelector: '[data-tour-target="giphy-search"]' }),
      attachTo: document.body,
    });
    await measured(wrapper);
    expect(document.querySelectorAll('.pelo-tour__dim')).toHaveLength(1);
    expect(document.querySelector('.pelo-tour__highlight')).toBeNull();
    const card = document.querySelector('.pelo-tour__card');
    expect([card.style.left, card.style.top]).toEqual(['480px', '280px']);
    wrapper.unmount();
  });

  it('measures again when the selector changes, and shows nothing while hidden', async () => {
    const wrapper = mount(GuidedTour, {
      props: step({ targetSelector: '#none' }),
      attachTo: document.body,
    });
    await measured(wrapper);
    expect(document.querySelector('.pelo-tour__highlight')).toBeNull();
    await wrapper.setProps({ targetSelector: '[data-tour-target="search-input"]' });
    await measured(wrapper);
    expect(document.querySelector('.pelo-tour__highlight')).not.toBeNull();
    await wrapper.setProps({ isVisible: false });
    expect(document.querySelector('.pelo-tour')).toBeNull();
    wrapper.unmount();
  });
});
