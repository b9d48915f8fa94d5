import { flushPromises, mount } from '@vue/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import HelpApp from './HelpApp.vue';
import { createHelpRenderer, parseIconToken, resolveImage } from './markdown.js';
import { FLAT_TOPICS, searchArticles } from './topics.js';

describe('help Markdown', () => {
  const render = createHelpRenderer({
    './images/add-folder + folders.png': '/assets/add-folder%20_%20folders-Hn4-wR0p.png',
  });

  it.each([
    ['content_copy', { name: 'content_copy', size: 16, filled: null }],
    ['eye size:24 filled:1', { name: 'eye', size: 24, filled: 1 }],
    ['eye size:1000 filled:2', { name: 'eye', size: 16, filled: null }],
    ['eye :5 size: filled:0', { name: 'eye', size: 16, filled: 0 }],
  ])('icon token %j', (body, icon) => {
    expect(parseIconToken(body)).toEqual(icon);
  });

  it('renders icons, drawn or by ligature with the map fill, escaped', () => {
    expect(render('[icon:favorites]')).toContain(
      `<span class="pelo-md-icon material-symbols-rounded material-icon" style="font-size: 16px; font-variation-settings: 'FILL' 0" role="img" aria-label="">favorite</span>`,
    );
    expect(render('[icon:box size:20]')).toContain(
      '<svg class="pelo-md-icon icon icon-box" width="20" height="20" role="img" aria-label=""><use href="#icon-box"></use></svg>',
    );
  });

  it('keeps the icons out of the accessibility tree', () => {
    const box = document.createElement('div');
    box.innerHTML = render('Press [icon:content_copy] or [icon:box] to copy.');
    const icons = [...box.querySelectorAll('.pelo-md-icon')];
    expect(icons).toHaveLength(2);
    expect(icons.every((icon) => icon.closest('[aria-hidden="true"]'))).toBe(true);
    expect(box.textContent).toContain('to copy.');
  });

  it.each([
    ['## Tips for great tags', '<h2 class="pelo-help-tips-title">Tips for great tags</h2>'],
    ['## Tip', '<h2 class="pelo-help-tips-title">Tip</h2>'],
    ['## Multiple tiptoes', '<h2>Multiple tiptoes</h2>'],
    ['# A *bold* <b>', '<h1>A *bold* &lt;b&gt;</h1>'],
  ])('heading %j', (markdown, html) => {
    expect(render(markdown).trim()).toBe(html);
  });

  it('resolves screenshots through the map and keeps other sources as written', () => {
    const html = render('![Folders "x"](<./images/add-folder + folders.png> "Side")');
    expect(html).toBe(
      '<p><div class="pelo-help-image-panel"><a class="pelo-help-image-link" href="/assets/add-folder%20_%20folders-Hn4-wR0p.png"><img class="pelo-help-image" src="/assets/add-folder%20_%20folders-Hn4-wR0p.png" alt="Folders &quot;x&quot;" title="Side" loading="lazy"></a></div></p>\n',
    );
    expect(resolveImage('../images/none.png', {})).toBe('../images/none.png');
  });
});

describe('help search', () => {
  const long = 'x'.repeat(150);
  const articles = {
    overview: {
      id: 'overview',
      title: 'Overview',
      markdown: `# Overview\n\n## **Copy** the \`GIF\`\nplain ${long}`,
    },
    search: { id: 'search', title: 'Search', markdown: `# Search\n\n${'needle'}${long}` },
  };
  it('ignores a blank query, matches any case, and cuts snippets at 140 characters', () => {
    expect(searchArticles('   ', articles)).toBeNull();
    expect(searchArticles('COPY', articles)).toEqual([
      { id: 'overview', title: 'Overview', snippet: 'Copy the GIF' },
    ]);
    const [hit] = searchArticles('needle', articles);
    expect(hit.snippet).toBe(`needle${'x'.repeat(134)}…`);
    expect(searchArticles('overview', articles)[0].snippet).toBe('Overview');
  });
});

describe('HelpApp', () => {
  let wrapper;
  afterEach(() => wrapper?.unmount());
  const loaders = Object.fromEntries(
    FLAT_TOPICS.map((t) => [
      `./articles/${t.id}.md`,
      async () =>
        t.id === 'terms-and-conditions'
          ? '# Terms\n\n[GIPHY terms](https://giphy.example/terms) [local](/etc/passwd)'
          : `# ${t.title}\n\n![Shot](./images/${t.id}.png)\n`,
    ]),
  );
  async function open(openLink = vi.fn()) {
    wrapper = mount(HelpApp, {
      props: { loaders, screenshots: {}, openLink },
      attachTo: document.body,
      global: { directives: { os: {} } },
    });
    await flushPromises();
    return openLink;
  }

  it('has every article of the tree among the built ones', () => {
    const built = import.meta.glob('./articles/*.md');
    expect(FLAT_TOPICS.map((t) => `./articles/${t.id}.md`).filter((p) => !built[p])).toEqual([]);
    expect(FLAT_TOPICS).toHaveLength(25);
  });

  it('opens a screenshot in the lightbox; Escape and the backdrop close it, the panel does not', async () => {
    await open();
    await wrapper.get('.pelo-help-image-link').trigger('click');
    expect(wrapper.get('.pelo-help-image-modal-img').attributes('src')).toBe('images/overview.png');
    await wrapper.get('.pelo-help-image-modal-inner').trigger('click');
    expect(wrapper.find('.pelo-help-image-modal').exists()).toBe(true);
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    await flushPromises();
    expect(wrapper.find('.pelo-help-image-modal').exists()).toBe(false);
    await wrapper.get('.pelo-help-image-link').trigger('click');
    await wrapper.get('.pelo-help-image-modal').trigger('click');
    expect(wrapper.find('.pelo-help-image-modal').exists()).toBe(false);
  });

  it('opens web links through the shell and follows no other link', async () => {
    const openLink = await open();
    await wrapper
      .get('[data-section="terms-and-conditions"] .pelo-help-section-header')
      .trigger('click');
    await wrapper.get('[data-topic="terms-and-conditions"]').trigger('click');
    const [web, local] = wrapper.findAll('.pelo-help-article a');
    const click = (link) => {
      const event = new MouseEvent('click', { bubbles: true, cancelable: true });
      link.element.dispatchEvent(event);
      return event.defaultPrevented;
    };
    expect(click(web)).toBe(true);
    expect(click(local)).toBe(true);
    expect(openLink.mock.calls).toEqual([['https://giphy.example/terms']]);
  });

  it('collapsing Overview hides its items and keeps the article; a query shows results instead', async () => {
    await open();
    await wrapper.get('[data-topic="settings"]').trigger('click');
    await wrapper.get('[data-section="overview"] .pelo-help-section-header').trigger('click');
    expect(wrapper.find('[data-topic="settings"]').exists()).toBe(false);
    expect(wrapper.get('.pelo-help-article h1').text()).toBe('Settings');
    await wrapper.get('input[type="search"]').setValue('ADD FOLDER');
    expect(
      wrapper.findAll('.pelo-help-result').map((b) => b.get('.pelo-help-item-title').text()),
    ).toEqual(['Add folder']);
  });
});
