import { afterEach, describe, expect, it, vi } from 'vitest';
import { defineComponent, nextTick } from 'vue';
import { mount } from '@vue/test-utils';
import { useI18n } from 'vue-i18n';
import { useText } from '../services/text.js';
import {
  detectSystemLanguage,
  languageLabel,
  languageOptions,
  normalizeLanguage,
  resolveLanguage,
  supportedLanguages,
} from './index.js';

// Tests of the catalogue's state start from one that has just been created, as on a page load.
async function freshCatalogue() {
  vi.resetModules();
  return import('./index.js');
}

function stubPageLanguage(language) {
  vi.stubGlobal('navigator', { ...globalThis.navigator, language });
}

afterEach(() => {
  document.documentElement.removeAttribute('lang');
});

describe('languages', () => {
  it('lists English first, then the rest alphabetically, each in its own language', () => {
    expect(supportedLanguages).toEqual(['en', 'da', 'de', 'es', 'fi', 'fr', 'nb', 'sv']);
    expect(languageOptions).toEqual([
      { code: 'en', label: 'English' },
      { code: 'da', label: 'Dansk' },
      { code: 'de', label: 'Deutsch' },
      { code: 'es', label: 'Español' },
      { code: 'fi', label: 'Suomi' },
      { code: 'fr', label: 'Français' },
      { code: 'nb', label: 'Norsk bokmål' },
      { code: 'sv', label: 'Svenska' },
    ]);
  });

  it('labels a code the platform has no name for with the code itself', () => {
    expect(languageLabel('xx')).toBe('xx');
    expect(languageLabel('not a tag')).toBe('not a tag');
  });

  it.each([
    ['sv-SE', 'sv'],
    ['nb-NO', 'nb'],
    ['  SV ', 'sv'],
    ['de_AT', 'de'],
    ['EN-us', 'en'],
    ['fr', 'fr'],
    ['no', null],
    ['pt', null],
    ['pt-BR', null],
    ['xx', null],
    ['-sv', null],
    ['', null],
    ['   ', null],
    [null, null],
    [undefined, null],
    [42, null],
  ])('normalizes %j to %j', (tag, code) => {
    expect(normalizeLanguage(tag)).toBe(code);
  });

  it.each([
    // preference, page language, resolved
    ['system', 'sv-SE', 'sv'],
    ['system', 'nb-NO', 'nb'],
    ['system', 'no', 'en'],
    ['system', 'pt-BR', 'en'],
    ['system', '', 'en'],
    [null, 'da-DK', 'da'],
    [undefined, 'fi', 'fi'],
    ['', 'de-CH', 'de'],
    [' SV ', 'de-DE', 'sv'],
    ['de_AT', 'en-US', 'de'],
    ['xx', 'de-DE', 'en'],
    ['pt', 'de-DE', 'en'],
  ])('resolves the preference %j on a %j page to %j', (preference, page, code) => {
    stubPageLanguage(page);
    expect(resolveLanguage(preference)).toBe(code);
  });

  it('detects English when the page names no supported language', () => {
    stubPageLanguage(undefined);
    expect(detectSystemLanguage()).toBe('en');
  });
});

describe('setLanguage', () => {
  it('starts in English with the English table alone, and adds a table on first use', async () => {
    const { i18n, setLanguage, translate } = await freshCatalogue();
    expect(i18n.global.locale.value).toBe('en');
    expect(i18n.global.availableLocales).toEqual(['en']);

    expect(setLanguage('sv')).toBe('sv');
    expect(i18n.global.locale.value).toBe('sv');
    expect([...i18n.global.availableLocales].sort()).toEqual(['en', 'sv']);
    expect(document.documentElement.getAttribute('lang')).toBe('sv');
    expect(translate('common.settings')).toBe('Inställningar');
  });

  it('switches from a chosen language to the system one at once', async () => {
    stubPageLanguage('da-DK');
    const { setLanguage, translate } = await freshCatalogue();
    setLanguage('sv');
    expect(setLanguage(null)).toBe('da');
    expect(translate('common.settings')).toBe('Indstillinger');
    expect(document.documentElement.getAttribute('lang')).toBe('da');
  });

  it('gives English for an unsupported preference, even on a German page', async () => {
    stubPageLanguage('de-DE');
    const { setLanguage, translate } = await freshCatalogue();
    expect(setLanguage('xx')).toBe('en');
    expect(translate('common.settings')).toBe('Settings');
  });

  it('re-renders mounted texts without a reload', async () => {
    const { i18n, setLanguage } = await freshCatalogue();
    const Probe = defineComponent({
      setup() {
        const { t } = useI18n();
        return { t, shared: useText() };
      },
      template: `<p>{{ t('common.close') }}|{{ $t('common.cancel') }}|{{ shared('common.help') }}</p>`,
    });
    const wrapper = mount(Probe, { global: { plugins: [i18n] } });
    expect(wrapper.text()).toBe('Close|Cancel|Help');

    setLanguage('de');
    await nextTick();
    expect(wrapper.text()).toBe('Schließen|Abbrechen|Hilfe');
    wrapper.unmount();
  });
});

describe('translate', () => {
  it('fills placeholders with the given values as text', async () => {
    const { setLanguage, translate } = await freshCatalogue();
    expect(translate('duplicates.deletePartial', { deleted: 2, failed: 1 })).toBe(
      'Deleted 2 files; 1 could not be moved to Trash.',
    );
    setLanguage('fi');
    expect(translate('settings.about.version', { version: '1.26.22' })).toBe('Versio 1.26.22');
  });

  it('takes a text missing in the current language from English, else shows the key', async () => {
    const { i18n, setLanguage, translate } = await freshCatalogue();
    setLanguage('fr');
    i18n.global.setLocaleMessage('fr', { common: { appName: 'Pel Loma' } });
    expect(translate('common.close')).toBe('Close');
    expect(translate('settings.updates.available', { version: '2.0' })).toBe(
      'Update 2.0 is available!',
    );
    expect(translate('no.such.key')).toBe('no.such.key');
  });
});
