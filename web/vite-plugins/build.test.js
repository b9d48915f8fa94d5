// @vitest-environment node
// Builds the pages into a temporary folder and checks the output against what the native side
// embeds and serves: pages at the root, hashed assets under assets/, nothing from another origin.
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath, URL } from 'node:url';
import { build } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { inlineMarkedScripts } from './inline-scripts.js';

const webRoot = fileURLToPath(new URL('..', import.meta.url));
const PAGES = ['help.html', 'index.html', 'splashscreen.html'];
const ASSET_NAME = /^[A-Za-z0-9_.@ -]+-[A-Za-z0-9_-]{8}\.[a-z0-9]+$/;

let out;
const read = (name) => readFileSync(join(out, name), 'utf8');
const assets = () => readdirSync(join(out, 'assets'));

describe('page build', () => {
  beforeAll(async () => {
    out = mkdtempSync(join(tmpdir(), 'pel-web-build-'));
    await build({
      root: webRoot,
      logLevel: 'silent',
      build: { outDir: out, emptyOutDir: true },
    });
  }, 60_000);
  afterAll(() => rmSync(out, { recursive: true, force: true }));

  it('puts the three pages at the root and every other file under assets/ with a hash', () => {
    expect(readdirSync(out).sort()).toEqual([...PAGES, 'assets'].sort());
    const names = assets();
    expect(names.length).toBeGreaterThan(5);
    for (const name of names) expect(name).toMatch(ASSET_NAME);
    for (const logical of ['main', 'help', 'styles', 'module']) {
      expect(names.some((n) => n.startsWith(`${logical}-`) && n.endsWith('.js'))).toBe(true);
    }
    for (const logical of ['styles', 'splashscreen']) {
      expect(names.some((n) => n.startsWith(`${logical}-`) && n.endsWith('.css'))).toBe(true);
    }
  });

  it('loads the shared chunk and style sheet on the main page before its own', () => {
    const index = read('index.html');
    const order = [
      /modulepreload[^>]+\/assets\/styles-/,
      /stylesheet[^>]+\/assets\/styles-/,
      /stylesheet[^>]+\/assets\/main-/,
    ];
    const positions = order.map((pattern) => index.search(pattern));
    expect(positions.every((p) => p > 0)).toBe(true);
    expect([...positions].sort((a, b) => a - b)).toEqual(positions);
    expect(read('help.html')).toMatch(/modulepreload[^>]+\/assets\/styles-/);
  });

  it('inlines the one pre-paint script into every page', () => {
    const prepaint = readFileSync(join(webRoot, 'src/theme/prepaint.js'), 'utf8').trim();
    for (const page of PAGES) {
      expect(read(page)).toContain(prepaint);
      expect(read(page)).not.toContain('data-inline-src');
    }
  });

  it('loads nothing from another origin and inlines no file as data', () => {
    for (const page of PAGES) {
      const html = read(page);
      for (const [, ref] of html.matchAll(/(?:src|href)="([^"]+)"/g)) {
        expect(ref).toMatch(/^\/assets\//);
      }
    }
    for (const name of assets().filter((n) => n.endsWith('.css'))) {
      const css = read(join('assets', name));
      for (const [, ref] of css.matchAll(/url\(\s*['"]?([^'")]+)/g)) {
        expect(ref).toMatch(/^\/assets\//);
      }
      expect(css).not.toMatch(/@import\s/);
    }
  });

  it('keeps the analytics library out of the main page until analytics starts', () => {
    const index = read('index.html');
    const module = assets().find((n) => n.startsWith('module-') && n.endsWith('.js'));
    expect(index).not.toContain(module);
    const main = read(
      join(
        'assets',
        assets().find((n) => /^main-.*\.js$/.test(n)),
      ),
    );
    expect(main).toContain(module);
    expect(main).toMatch(new RegExp(`import\\(["'][^"']*${module.replace('.', '\\.')}`));
  });

  it('gives the splash page its tokens without fonts or application script', () => {
    const splash = read('splashscreen.html');
    expect(splash).not.toMatch(/<script[^>]+type="module"/);
    const css = read(
      join(
        'assets',
        assets().find((n) => /^splashscreen-.*\.css$/.test(n)),
      ),
    );
    expect(css).toContain('--color-bg-app');
    expect(css).not.toContain('@font-face');
    expect(splash).toMatch(/src="\/assets\/pel-loma-icon-[A-Za-z0-9_-]{8}\.svg"/);
  });
});

describe('inline script marker', () => {
  it('replaces each marker with the script text and leaves other scripts alone', () => {
    const html =
      '<head><script data-inline-src="a.js"></script><script type="module" src="/m.js"></script></head>';
    expect(inlineMarkedScripts(html, (path) => `run("${path}")`)).toBe(
      '<head><script>\nrun("a.js")\n</script><script type="module" src="/m.js"></script></head>',
    );
  });
});
