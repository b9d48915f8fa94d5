// Rendering of the help articles. They are our own Markdown, built into the page, so their raw HTML
// passes through; icon tokens, headings and screenshots get the help's own markup.
import { Marked } from 'marked';
import { isDrawnIcon, materialIcon } from '../shared/index.js';

const DEFAULT_ICON_SIZE = 16; // px

export function escapeHtml(text) {
  return String(text ?? '').replace(
    /[&<>"']/g,
    (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c],
  );
}

/** "[icon:name key:value ...]" → { name, size, filled } with only the attributes that count. */
export function parseIconToken(body) {
  const [name = '', ...rest] = body.trim().split(/\s+/);
  let size = DEFAULT_ICON_SIZE;
  let filled = null;
  for (const attribute of rest) {
    const colon = attribute.indexOf(':');
    if (colon < 0) continue;
    const key = attribute.slice(0, colon).trim();
    const value = attribute.slice(colon + 1).trim();
    if (key === '' || value === '') continue;
    if (key === 'size' && /^\d{1,3}$/.test(value)) size = Number(value);
    if (key === 'filled' && (value === '0' || value === '1')) filled = Number(value);
  }
  return { name, size, filled };
}

// The glyph stands beside the words that name what it shows, so it is left out of the
// accessibility tree: a screen reader would read the ligature's name ("content_copy").
const hiddenFromReaders = (html) => `<span aria-hidden="true">${html}</span>`;

export function renderIcon({ name, size, filled }) {
  const n = escapeHtml(name);
  if (isDrawnIcon(name)) {
    return hiddenFromReaders(
      `<svg class="pelo-md-icon icon icon-${n}" width="${size}" height="${size}" role="img" aria-label=""><use href="#icon-${n}"></use></svg>`,
    );
  }
  const mapped = materialIcon(name);
  const fill = filled ?? mapped.fill ?? 0;
  return hiddenFromReaders(
    `<span class="pelo-md-icon material-symbols-rounded material-icon" style="font-size: ${size}px; font-variation-settings: 'FILL' ${fill}" role="img" aria-label="">${escapeHtml(mapped.ligature ?? name)}</span>`,
  );
}

const peloIcon = {
  name: 'peloIcon',
  level: 'inline',
  start: (src) => src.indexOf('[icon:'),
  tokenizer(src) {
    const match = /^\[icon:([^\]]*)\]/.exec(src);
    if (!match || match[1].trim() === '' || /^\s/.test(match[1])) return undefined;
    return { type: 'peloIcon', raw: match[0], icon: parseIconToken(match[1]) };
  },
  renderer: (token) => renderIcon(token.icon),
};

const TIPS = /\btips?\b/i;

/** Resolves "./images/x.png" and "../images/x.png" through the screenshot map. */
export function resolveImage(src, screenshots) {
  let source = String(src ?? '').replace(/^\.\//, '');
  const match = /^(?:\.\.\/)?images\/(.*)$/.exec(source);
  if (match) {
    const served =
      screenshots[`./images/${match[1]}`] ?? screenshots[`./images/${decodeURI(match[1])}`];
    if (served) source = served;
  }
  return source;
}

export function createHelpRenderer(screenshots = {}) {
  const marked = new Marked({ gfm: true, breaks: true });
  marked.use({
    extensions: [peloIcon],
    renderer: {
      heading({ text, depth }) {
        const plain = escapeHtml(text);
        const tips = TIPS.test(text) ? ' class="pelo-help-tips-title"' : '';
        return `<h${depth}${tips}>${plain}</h${depth}>\n`;
      },
      image({ href, title, text }) {
        const src = escapeHtml(resolveImage(href, screenshots));
        const titled = title ? ` title="${escapeHtml(title)}"` : '';
        return `<div class="pelo-help-image-panel"><a class="pelo-help-image-link" href="${src}"><img class="pelo-help-image" src="${src}" alt="${escapeHtml(text)}"${titled} loading="lazy"></a></div>`;
      },
    },
  });
  return (markdown) => marked.parse(markdown);
}
