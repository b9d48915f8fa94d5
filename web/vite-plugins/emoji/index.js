// Vite plugin: the emoji catalogue and the picture sheet, generated from emojibase-data and
// @iconify-json/noto whenever the pages are built (or tested).
//
//   import { emojiCatalog, emojiCategories, emojiSpriteNames, emojiSpriteUrl } from 'virtual:emoji-data';
//
// The build fails when an emoji the interface can show has no picture in the sheet.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { buildCatalog, CATEGORIES } from './catalog.js';
import { buildSprite, spriteNames } from './sprite.js';
import { missingFromCatalog, missingPictures } from './coverage.js';

const require = createRequire(import.meta.url);
export const readJson = (specifier) => JSON.parse(readFileSync(require.resolve(specifier), 'utf8'));

const MODULE_ID = 'virtual:emoji-data';
const RESOLVED_ID = '\0' + MODULE_ID;
const DEV_SPRITE_PATH = '/@pel-emoji/emoji-sprite.svg';
// Unit tests run without a server: their sheet address fails at once, without a connection, and
// icons keep their text (tests that need a sheet answer fetch themselves).
const TEST_SPRITE_URL = 'data:text/plain,no%20picture%20sheet%20in%20unit%20tests';

const frozen = (value) => `Object.freeze(${JSON.stringify(value)})`;

/** The catalogue, the picture map and the picture names; throws when something has no picture. */
export function loadEmojiData(read = readJson) {
  const catalog = buildCatalog(
    read('emojibase-data/en/data.json'),
    read('emojibase-data/meta/groups.json'),
  );
  const absent = missingFromCatalog(catalog, CATEGORIES);
  if (absent.length)
    throw new Error(`emoji the interface uses are not in the catalogue: ${absent.join(' ')}`);
  const chars = read('@iconify-json/noto/chars.json');
  const names = spriteNames(chars);
  const missing = missingPictures(catalog, CATEGORIES, names);
  if (missing.length) {
    throw new Error(
      `emoji without a picture in the Noto set: ${missing.map((m) => `${m.emoji} (${m.file})`).join(', ')}`,
    );
  }
  return { catalog, chars, names };
}

export function emojiData() {
  let command = 'serve';
  let data = null;
  let spriteRef = null;
  const loaded = () => (data ??= loadEmojiData());
  return {
    name: 'pel-emoji-data',
    configResolved(config) {
      command = config.command;
    },
    resolveId(id) {
      return id === MODULE_ID ? RESOLVED_ID : undefined;
    },
    load(id) {
      if (id !== RESOLVED_ID) return undefined;
      const { catalog, chars, names } = loaded();
      let url = JSON.stringify(process.env.VITEST ? TEST_SPRITE_URL : DEV_SPRITE_PATH);
      if (command === 'build') {
        const source = buildSprite(readJson('@iconify-json/noto/icons.json'), chars);
        spriteRef = this.emitFile({ type: 'asset', name: 'emoji-sprite.svg', source });
        url = `import.meta.ROLLUP_FILE_URL_${spriteRef}`;
      }
      return [
        `const freezeEntry = (e) => Object.freeze({ ...e, keywords: Object.freeze(e.keywords) });`,
        `export const emojiCatalog = Object.freeze(${JSON.stringify(catalog)}.map(freezeEntry));`,
        `export const emojiCategories = Object.freeze(${JSON.stringify(CATEGORIES)}.map(Object.freeze));`,
        `export const emojiSpriteNames = ${frozen(names)};`,
        `export const emojiSpriteUrl = ${url};`,
      ].join('\n');
    },
    // The sheet's address as a path from the site's root ("/assets/emoji-sprite-<hash>.svg"),
    // which the loader resolves against the page's address.
    resolveFileUrl({ referenceId, fileName }) {
      return referenceId === spriteRef ? JSON.stringify(`/${fileName}`) : undefined;
    },
    configureServer(server) {
      server.middlewares.use(DEV_SPRITE_PATH, (_req, res) => {
        res.setHeader('Content-Type', 'image/svg+xml');
        res.end(buildSprite(readJson('@iconify-json/noto/icons.json'), loaded().chars));
      });
    },
  };
}
