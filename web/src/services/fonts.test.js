import { describe, expect, it, vi } from 'vitest';
import { warmInterfaceFonts } from './fonts.js';

const TOKENS = {
  '--font-ui': " 'Roboto', system-ui, sans-serif",
  '--weight-regular': '400',
  '--weight-medium': '500',
  '--weight-semibold': ' 600',
};
const style = (tokens = TOKENS) => ({ getPropertyValue: (name) => tokens[name] ?? '' });

describe('warmInterfaceFonts', () => {
  it('loads the interface font at each weight token, one face a task, past a face that fails', async () => {
    const order = [];
    const fonts = {
      load: vi.fn(async (font) => {
        order.push(`load ${font}`);
        if (font.startsWith('500')) throw new Error('network');
        return [];
      }),
    };
    const nextTask = async () => order.push('task');
    await expect(warmInterfaceFonts({ fonts, style: style(), nextTask })).resolves.toBe(true);
    expect(order).toEqual([
      'task',
      "load 400 16px 'Roboto', system-ui, sans-serif",
      'task',
      "load 500 16px 'Roboto', system-ui, sans-serif",
      'task',
      "load 600 16px 'Roboto', system-ui, sans-serif",
    ]);
    expect(fonts.load.mock.calls.every(([, text]) => text === 'a')).toBe(true);
  });

  it('asks nothing of a page without a font set or without the font token', async () => {
    const nextTask = async () => {};
    await expect(warmInterfaceFonts({ fonts: undefined, style: style(), nextTask })).resolves.toBe(
      false,
    );
    const fonts = { load: vi.fn() };
    await expect(warmInterfaceFonts({ fonts, style: style({}), nextTask })).resolves.toBe(false);
    expect(fonts.load).not.toHaveBeenCalled();
  });
});
