import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

// Read as files: the test runner does not hand style sheets to tests.
const here = dirname(fileURLToPath(import.meta.url));
const sheet = (name) => readFileSync(join(here, name), 'utf8');
const tokensCss = sheet('tokens.css');
const baseCss = sheet('base.css');
const classesCss = sheet('classes.css');

// The declarations of one rule of the token sheet.
function block(selector) {
  const start = tokensCss.indexOf(`${selector} {`);
  const body = tokensCss.slice(tokensCss.indexOf('{', start) + 1, tokensCss.indexOf('\n}', start));
  const declarations = {};
  for (const [, name, value] of body
    .replace(/\/\*[\s\S]*?\*\//g, '')
    .matchAll(/(--[\w-]+)\s*:\s*([^;]+);/g)) {
    declarations[name] = value.replace(/\s+/g, ' ').trim();
  }
  return declarations;
}

const light = block(':root');
const dark = { ...light, ...block(':root.dark') };

// Resolves var() references and simple px arithmetic in calc(), as the engine would.
function resolve(tokens, name) {
  let value = tokens[name];
  for (let i = 0; i < 10 && value.includes('var('); i += 1) {
    value = value.replace(/var\((--[\w-]+)\)/g, (_, ref) => resolve(tokens, ref));
  }
  const calc = value.match(/^calc\((.*)\)$/);
  if (calc) {
    const expression = calc[1].replace(/(\d+(?:\.\d+)?)px/g, '$1');
    if (!/^[\d.\s+*/-]+$/.test(expression)) throw new Error(`cannot evaluate ${value}`);
    return `${Function(`return (${expression})`)()}px`;
  }
  return value;
}

describe('style tokens', () => {
  it.each([
    ['--color-bg-app', '#f4f6fa', '#0e1117'],
    ['--color-accent', '#4f8cff', '#4f8cff'],
    ['--color-text-primary', '#111827', '#e6eaf2'],
    ['--color-accent-border', '#4f8cff40', '#4f8cff47'],
    ['--scrollbar-thumb', '#0000002e', '#ffffff2e'],
    ['--shadow-xl', '0 20px 60px #0000004d', '0 20px 60px #00000061'],
    ['--thumbnail-action-bg', '#ffffffe6', '#ffffff24'],
    ['--external-toggle-text-inactive', '#2a2d34', '#e6eaf2'],
    ['--text-md', '14px', '14px'],
    ['--space-md', '16px', '16px'],
    ['--radius-pill', '999px', '999px'],
    ['--duration-fast', '0.15s', '0.15s'],
  ])('%s is %s in light and %s in dark', (name, lightValue, darkValue) => {
    expect(resolve(light, name)).toBe(lightValue);
    expect(resolve(dark, name)).toBe(darkValue);
  });

  it.each([
    ['--details-min-width', '272px'],
    ['--bulk-actions-bar-height', '72px'],
    ['--search-shortcut-padding-right', '84px'],
    ['--bulk-checkbox-size', '32px'],
    ['--workspace-gutter', '16px'],
  ])('%s resolves to %s', (name, value) => {
    expect(resolve(light, name)).toBe(value);
  });

  it('overrides in dark only tokens that exist in light', () => {
    for (const name of Object.keys(block(':root.dark'))) expect(light).toHaveProperty([name]);
  });

  it('resolves every reference to a defined token', () => {
    const sheets = [tokensCss, baseCss, classesCss].join('\n');
    const own = (name) =>
      !name.startsWith('--os-') && !name.startsWith('--tw-') && name !== '--material-fill';
    for (const [, name] of sheets.matchAll(/var\((--[\w-]+)/g)) {
      if (own(name)) expect(light, name).toHaveProperty([name]);
    }
  });
});

describe('tokens on the page', () => {
  it('switch with the dark class on the root element', () => {
    const style = document.createElement('style');
    style.textContent = tokensCss;
    document.head.append(style);
    const read = (name) => getComputedStyle(document.documentElement).getPropertyValue(name).trim();
    document.documentElement.classList.add('dark');
    expect([read('--color-bg-app'), read('--color-accent')]).toEqual(['#0e1117', '#4f8cff']);
    document.documentElement.classList.remove('dark');
    expect([read('--color-bg-app'), read('--color-accent')]).toEqual(['#f4f6fa', '#4f8cff']);
    style.remove();
  });
});
