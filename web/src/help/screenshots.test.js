// @vitest-environment node
// The screenshots the articles show: each one referenced exists and is a real picture of the
// program (made by tools/screenshots), not one of the stand-in pictures the help started with.
import { createHash } from 'node:crypto';
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const articles = import.meta.glob('./articles/*.md', {
  query: '?raw',
  import: 'default',
  eager: true,
});
const imagesDir = fileURLToPath(new URL('./images/', import.meta.url));

// SHA-256 of the stand-in pictures: a dark field with the picture's own name written on it.
const STAND_INS = new Set([
  '225ba3d26e4cc7841e8a06e2a71ebc383652ebfdb9fc0abdbf28fd715df5a6df',
  '2396d933048d8c966a94442be30f37809bf3e771eb2a57cb0eb2eddaa40ef508',
  '59ad7151e9a8c0a0b1ec0fc7da0200fb9af9f759c637ae703c0fdb27c314ba8b',
  '5d0c676779487f34b48b5a209f2f66d91fe4a3ae54f4953f3defae81b4b62187',
  '6281136058d7e68860227ca2baa9ede8a24000e437e02c0d91205c3d53da40cd',
  '661f52764e3848db3aebef5c09bef16517cf4cc4c8f579db15bb0cc07642622a',
  '753a5989869db58f1440116719093f680b89409ac24cbad6139fea7243ea9126',
  '796f11a5e120f63182a813791af534b60ab557d95fce8ef23a7a12658a9fee86',
  '7ce8a26af718660d2828cfe7c843f18f9beb5442e92f17e03de2172ac94dd9c7',
  '7db84dcfd42c2c9e68930e7fb806c467b863bd6fa2d85a31023dc1b2b1345dd4',
  '7f74a21a50b92b3b8cbdcef96b1c82de2e976466b97132bca038002d3907e985',
  '7f871f48523d2d952980aa1216899f38995b55db00f9d15a4b746bc04fd3fbf7',
  '80282dda06f0f99562e6aa9926c39897c70486e0ed0ef0fcb48388a276b04ae2',
  '8b43e842cef2e428d4decc7f7963a29148ad8de420e53bdaca69a638eac35a80',
  'abca61afddf8469ac29fc9095814197847f40b9ded2f4cade6e748cdd4a1932e',
  'b208ca83f8e88cf7a216d92016de5f4578bf59ff0904af49362864fb4032f0da',
  'c9d462cf337a2bb6411fb08efc7f45190af209edb7df2649e073d7f1f9644281',
  'ee43d0d10e03829f481f1e374b9a438284662369d4efb55081ceadd4979df23b',
]);

const PNG_SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
const KIB = 1024;

/** The picture names the articles show ("add-folder + folders" for ./images/add-folder + folders.png). */
function referencedPictures() {
  const names = new Set();
  for (const markdown of Object.values(articles)) {
    for (const match of markdown.matchAll(/!\[[^\]]*\]\(<?(?:\.\/)?images\/([^>)]+)\.png>?/g)) {
      names.add(decodeURIComponent(match[1]));
    }
  }
  return [...names].sort();
}

/** Width and height from a PNG's header chunk, or null when the bytes are no PNG. */
function pngSize(bytes) {
  if (bytes.length < 24 || !bytes.subarray(0, 8).equals(PNG_SIGNATURE)) return null;
  if (bytes.toString('latin1', 12, 16) !== 'IHDR') return null;
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

describe('help screenshots', () => {
  const referenced = referencedPictures();

  it('are the eighteen pictures of the help, each shown by an article and each in the build', () => {
    expect(referenced).toHaveLength(18);
    const files = readdirSync(imagesDir)
      .filter((f) => f.endsWith('.png'))
      .map((f) => f.slice(0, -4))
      .sort();
    expect(files).toEqual(referenced);
  });

  it.each(referenced)('%s.png is a real picture of the program', (name) => {
    const path = `${imagesDir}${name}.png`;
    expect(existsSync(path)).toBe(true);
    const bytes = readFileSync(path);
    const size = pngSize(bytes);
    expect(size, 'a PNG file').not.toBeNull();
    // A window of the program at its usual size, kept small enough for the page.
    expect(size.width).toBeGreaterThanOrEqual(1000);
    expect(size.width).toBeLessThanOrEqual(2400);
    expect(size.height).toBeGreaterThanOrEqual(600);
    expect(size.height).toBeLessThanOrEqual(1600);
    expect(statSync(path).size).toBeGreaterThan(8 * KIB);
    expect(statSync(path).size).toBeLessThan(1024 * KIB);
    const digest = createHash('sha256').update(bytes).digest('hex');
    expect(STAND_INS.has(digest), 'one of the stand-in pictures').toBe(false);
  });

  it('leaves a comment instead of a picture in the two articles without one', () => {
    for (const id of ['untagged', 'favorites']) {
      const markdown = articles[`./articles/${id}.md`];
      expect(markdown).toMatch(/<!--[\s\S]*?-->/);
      expect(markdown).not.toMatch(/!\[/);
    }
  });
});
