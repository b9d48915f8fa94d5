import { describe, expect, it } from 'vitest';
import { mount } from '@vue/test-utils';
import RadioMenu from './RadioMenu.vue';

describe('RadioMenu', () => {
  it('checks the chosen option, puts the check in an own icon’s place, and answers a choice', async () => {
    const wrapper = mount(RadioMenu, {
      props: {
        options: [
          { value: 'a', label: 'Alpha' },
          { value: 'b', label: 'Beta', icon: 'draft' },
          { value: 'c', label: 'Gamma', icon: 'sort_by_alpha' },
        ],
        selected: 'b',
      },
      slots: { default: '<button role="menuitem" class="extra">More</button>' },
    });
    const items = wrapper.findAll('[role="menuitemradio"]');
    expect(items.map((item) => item.attributes('aria-checked'))).toEqual([
      'false',
      'true',
      'false',
    ]);
    expect(items.map((item) => item.text())).toEqual([
      'Alpha',
      'check Beta',
      'sort_by_alpha Gamma',
    ]);
    await wrapper.setProps({ selected: 'a' });
    expect(items[0].text()).toBe('Alpha check');
    await items[2].trigger('click');
    expect(wrapper.emitted('choose')).toEqual([['c']]);
    expect(wrapper.find('[role="menu"] > .extra').exists()).toBe(true);
  });
});
