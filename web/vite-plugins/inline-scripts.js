import { readFileSync } from 'node:fs';
import { fileURLToPath, URL } from 'node:url';

// A page marks a classic script to be copied into it with
//   <script data-inline-src="src/theme/prepaint.js"></script>
// The pre-paint theme script must run before any style sheet or module loads, so it cannot be a
// separate request; keeping it in one source file lets all three pages share it and tests run it.
const MARKER = /<script\s+data-inline-src="([^"]+)"\s*><\/script>/g;

const webRoot = fileURLToPath(new URL('..', import.meta.url));

export function readInlineSource(relativePath) {
  if (relativePath.includes('..') || relativePath.startsWith('/')) {
    throw new Error(`inline script path must stay inside web/: ${relativePath}`);
  }
  const text = readFileSync(webRoot + relativePath, 'utf8').trim();
  if (/<\/script/i.test(text) || text.includes('<!--')) {
    throw new Error(
      `inline script ${relativePath} contains text that would end the script element`,
    );
  }
  return text;
}

export function inlineMarkedScripts(html, read = readInlineSource) {
  return html.replace(MARKER, (_, path) => `<script>\n${read(path)}\n</script>`);
}

export function inlineScripts() {
  return {
    name: 'pel-inline-scripts',
    transformIndexHtml: {
      order: 'pre',
      handler: (html) => inlineMarkedScripts(html),
    },
  };
}
