import { mount } from '@vue/test-utils';
import { describe, expect, it } from 'vitest';
import Icon from './Icon.vue';
import IconSprite from './IconSprite.vue';
import { DRAWN_ICONS } from './iconMap.js';

describe('Icon', () => {
  it.each([
    // name, shown ligature, fill
    ['trash', 'delete', '0'],
    ['favorite_filled', 'heart_minus', '1'],
    ['eye-slash', 'visibility_off', '0'],
    ['content_copy', 'content_copy', '0'],
  ])('%s shows the ligature %s with fill %s', (name, ligature, fill) => {
    const wrapper = mount(Icon, { props: { name, ariaLabel: 'Label' } });
    const span = wrapper.get('span');
    expect(span.text()).toBe(ligature);
    expect(span.classes()).toContain('material-symbols-rounded');
    expect(span.element.style.getPropertyValue('--material-fill')).toBe(fill);
    expect(span.attributes()).toMatchObject({ role: 'img', 'aria-label': 'Label' });
  });

  it('draws a sprite symbol for drawn names, or when asked to', () => {
    const dropbox = mount(Icon, { props: { name: 'dropbox', size: 20 } });
    expect(dropbox.get('use').attributes('href')).toBe('#icon-dropbox');
    expect(dropbox.get('svg').classes()).toEqual(['icon', 'icon-dropbox', 'icon-medium']);
    expect(dropbox.get('svg').attributes()).toMatchObject({
      width: '20px',
      height: '20px',
      role: 'img',
    });
    expect(
      mount(Icon, { props: { name: 'folder', kind: 'custom' } })
        .find('use')
        .exists(),
    ).toBe(true);
    expect(
      mount(Icon, { props: { name: 'sticker', kind: 'material' } })
        .find('svg')
        .exists(),
    ).toBe(false);
  });

  it.each([
    [16, 'icon-small', '16px'],
    [14, 'icon-small', '14px'],
    [20, 'icon-medium', '20px'],
    [24, 'icon-medium', '24px'],
    [25, 'icon-large', '25px'],
    ['var(--icon-size-action)', null, 'var(--icon-size-action)'],
  ])('size %j gives class %s and font size %s', (size, sizeClass, fontSize) => {
    const span = mount(Icon, { props: { name: 'search', size } }).get('span');
    for (const c of ['icon-small', 'icon-medium', 'icon-large']) {
      expect(span.classes().includes(c)).toBe(c === sizeClass);
    }
    expect(span.element.style.fontSize).toBe(fontSize);
  });

  it.each([
    ['search', 'span'],
    ['dropbox', 'svg'],
  ])('%s is hidden from the accessibility tree unless it has a label', (name, tag) => {
    const bare = mount(Icon, { props: { name } }).get(tag);
    expect(bare.attributes('aria-hidden')).toBe('true');
    expect(bare.attributes('aria-label')).toBeUndefined();
    const named = mount(Icon, { props: { name, ariaLabel: 'Find' } }).get(tag);
    expect(named.attributes('aria-hidden')).toBeUndefined();
    expect(named.attributes()).toMatchObject({ role: 'img', 'aria-label': 'Find' });
  });

  it('has a symbol in the sprite for every drawn icon', () => {
    const sprite = mount(IconSprite);
    const ids = sprite.findAll('symbol').map((s) => s.attributes('id'));
    expect(ids.sort()).toEqual(DRAWN_ICONS.map((n) => `icon-${n}`).sort());
    expect(sprite.get('symbol#icon-sticker').attributes('viewBox')).toBe('0 -960 960 960');
    expect(sprite.get('svg').attributes('aria-hidden')).toBe('true');
  });
});
