// Checks the running Node.js against the "engines.node" range of a package.json, before the web
// tool chain is installed (which refuses older versions only deep inside the build).
//   node web/scripts/node-version.js web/package.json
// Exit 0 when the range is met; otherwise one line on standard output saying what is needed, and
// exit 1. It understands the ranges npm writes: alternatives joined by "||", each a list of
// "^X.Y.Z", "~X.Y.Z", ">=", ">", "<=", "<", "=" comparators or a bare version. It is written for
// old versions of Node.js, since those are the ones it has to turn away.
import { readFileSync } from 'fs';
import { pathToFileURL } from 'url';

function parse(text) {
  const parts = String(text).replace(/^v/, '').split('.');
  const out = [0, 0, 0];
  for (let i = 0; i < 3; i++) {
    const n = parseInt(parts[i] || '0', 10);
    out[i] = isNaN(n) ? 0 : n;
  }
  return out;
}

function compare(a, b) {
  for (let i = 0; i < 3; i++) if (a[i] !== b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

function comparators(alternative) {
  // ">= 16" is written with a blank at times.
  return alternative
    .replace(/(\^|~|>=|<=|>|<|=)\s+/g, '$1')
    .trim()
    .split(/\s+/)
    .filter(Boolean);
}

function meets(version, comparator) {
  const m = /^(\^|~|>=|<=|>|<|=)?\s*(\d+(?:\.(?:\d+|x|\*)){0,2})$/.exec(comparator);
  if (!m) throw new Error('unknown version range: ' + comparator);
  const op = m[1] || '=';
  const bound = parse(m[2]);
  const c = compare(version, bound);
  if (op === '>=') return c >= 0;
  if (op === '>') return c > 0;
  if (op === '<=') return c <= 0;
  if (op === '<') return c < 0;
  if (op === '=') return c === 0;
  if (c < 0) return false;
  if (op === '~') return version[0] === bound[0] && version[1] === bound[1];
  // "^": the left-most non-zero part stays the same.
  if (bound[0] !== 0) return version[0] === bound[0];
  if (bound[1] !== 0) return version[0] === 0 && version[1] === bound[1];
  return version[0] === 0 && version[1] === 0 && version[2] === bound[2];
}

// Whether the version text ("v20.19.0" or "20.19.0") lies in the range.
export function satisfies(versionText, range) {
  const version = parse(versionText);
  return range.split('||').some(function (alternative) {
    return comparators(alternative).every(function (c) {
      return meets(version, c);
    });
  });
}

// The lowest version each alternative of the range admits (its lower bound, or 0.0.0).
export function lowestVersions(range) {
  return range.split('||').map(function (alternative) {
    let lowest = '0.0.0';
    comparators(alternative).forEach(function (c) {
      const m = /^(\^|~|>=|=)?\s*(\d+(?:\.\d+){0,2})$/.exec(c);
      if (m) lowest = parse(m[2]).join('.');
    });
    return lowest;
  });
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  const manifest = JSON.parse(readFileSync(process.argv[2], 'utf8'));
  const range = manifest.engines && manifest.engines.node;
  if (range && !satisfies(process.version, range)) {
    console.log(
      'Node.js ' +
        process.version +
        ' is too old for the web tool chain, which needs ' +
        range +
        '; install a newer Node.js (Debian 12 ships 18) and run this again',
    );
    process.exit(1);
  }
}
