import { beforeEach, describe, expect, it, vi } from 'vitest';
import page from '../../splashscreen.html?raw';
import source from './texts.js?raw';

const ENGLISH = {
  title: 'Pel Loma - Loading',
  heading: 'Pel Loma',
  alt: 'Pel Loma',
  spinner: 'Loading',
  subtitle: 'Preparing your library...',
};

// The page's body and title only: its head would make the test DOM fetch the style sheet.
function loadSplashMarkup() {
  document.body.innerHTML = page.match(/<body>([\s\S]*)<\/body>/)[1];
  document.title = page.match(/<title>([^<]*)<\/title>/)[1];
  document.documentElement.setAttribute('lang', 'en');
}

function shown() {
  return {
    title: document.title,
    heading: document.querySelector('.title').textContent,
    alt: document.querySelector('.logo').getAttribute('alt'),
    spinner: document.querySelector('.spinner').getAttribute('aria-label'),
    subtitle: document.querySelector('.subtitle').textContent,
  };
}

async function runTexts({ language, answer }) {
  vi.spyOn(navigator, 'language', 'get').mockReturnValue(language);
  const fetchSpy = vi.fn(async () => answer ?? new Response('<!doctype html><html></html>'));
  vi.stubGlobal('fetch', fetchSpy);
  new Function(source)();
  // The texts are applied in one step, the language last of all to be awaited here.
  await vi.waitFor(() => expect(document.documentElement.getAttribute('lang')).not.toBe('pending'));
  return fetchSpy;
}

describe('splash page texts', () => {
  beforeEach(() => {
    loadSplashMarkup();
    document.documentElement.setAttribute('lang', 'pending');
  });

  it.each([
    // browser language, page language, locale file asked for
    ['sv-SE', 'sv', 'sv'],
    ['  DE_at ', 'de', 'de'],
    ['es', 'es', 'es'],
    ['en-GB', 'en', null],
    ['fr', 'en', null],
    ['', 'en', null],
  ])(
    '%j gives lang %s and keeps the English texts when no table is served',
    async (language, lang, asked) => {
      const fetchSpy = await runTexts({ language });
      expect(document.documentElement.getAttribute('lang')).toBe(lang);
      if (asked) {
        expect(fetchSpy).toHaveBeenCalledWith(`./src/renderer/src/i18n/locales/${asked}.json`);
      } else {
        expect(fetchSpy).not.toHaveBeenCalled();
      }
      // The app scheme answers unknown paths with the main page, which is not JSON.
      expect(shown()).toEqual(ENGLISH);
    },
  );

  it('uses a served table, falling back per key to the built-in text', async () => {
    const table = {
      common: { appName: 'Pel Loma', loading: 'Laddar' },
      html: { splashTitle: 'Laddar…' },
    };
    await runTexts({ language: 'sv', answer: new Response(JSON.stringify(table)) });
    expect(shown()).toEqual({ ...ENGLISH, title: 'Laddar…', spinner: 'Laddar' });
  });

  it.each([
    ['a failed request', () => Promise.reject(new TypeError('network'))],
    ['an error status', async () => new Response('{}', { status: 404 })],
  ])('keeps the English texts after %s', async (_, answer) => {
    vi.spyOn(navigator, 'language', 'get').mockReturnValue('de-DE');
    vi.stubGlobal('fetch', vi.fn(answer));
    new Function(source)();
    await vi.waitFor(() => expect(document.documentElement.getAttribute('lang')).toBe('de'));
    expect(shown()).toEqual(ENGLISH);
  });
});
