import { readFileSync } from 'fs';
import { describe, expect, it } from 'vitest';
import { lowestVersions, satisfies } from './node-version.js';

const readJson = (path) => JSON.parse(readFileSync(new URL(path, import.meta.url), 'utf8'));

describe('node-version', () => {
  it.each([
    ['v20.19.0', '^20.19.0 || >=22.13.0', true],
    ['v20.18.3', '^20.19.0 || >=22.13.0', false],
    ['v21.7.0', '^20.19.0 || >=22.13.0', false],
    ['v22.12.0', '^20.19.0 || >=22.13.0', false],
    ['v24.1.0', '^20.19.0 || >=22.13.0', true],
    ['v18.19.0', '>=18 <19', true],
    ['v0.3.4', '^0.3.1', true],
    ['v0.4.0', '^0.3.1', false],
    ['v20.1.9', '~20.1.2', true],
  ])('%s in %s: %s', (version, range, expected) => {
    expect(satisfies(version, range)).toBe(expected);
  });

  // The range set-up checks must be at least as strict as what the installed tool chain asks:
  // the lowest version it admits has to satisfy every direct dependency's own engines field.
  it('admits no Node.js that a direct dependency refuses', () => {
    const own = readJson('../package.json');
    const names = [...Object.keys(own.dependencies), ...Object.keys(own.devDependencies)];
    const lowest = lowestVersions(own.engines.node);
    expect(lowest).toEqual(['20.19.0', '22.13.0']);
    for (const name of names) {
      const engines = readJson(`../node_modules/${name}/package.json`).engines;
      if (!engines || !engines.node) continue;
      for (const version of lowest) {
        expect({ name, version, ok: satisfies(version, engines.node) }).toEqual({
          name,
          version,
          ok: true,
        });
      }
    }
  });
});
