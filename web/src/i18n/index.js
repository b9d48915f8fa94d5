// The main window's message catalogue: eight languages, English as the fallback for every key.
// The catalogue starts with the English table alone; a language's table joins it the first time
// that language is chosen, and stays for the life of the page.
import { createI18n } from 'vue-i18n';
import { pagePlatform } from '../services/platform.js';
import en, { linuxTexts as enLinux } from './messages/en.js';
import da, { linuxTexts as daLinux } from './messages/da.js';
import de, { linuxTexts as deLinux } from './messages/de.js';
import es, { linuxTexts as esLinux } from './messages/es.js';
import fi, { linuxTexts as fiLinux } from './messages/fi.js';
import fr, { linuxTexts as frLinux } from './messages/fr.js';
import nb, { linuxTexts as nbLinux } from './messages/nb.js';
import sv, { linuxTexts as svLinux } from './messages/sv.js';

/** The language codes of the interface: English first, then the others alphabetically. */
export const supportedLanguages = Object.freeze(['en', 'da', 'de', 'es', 'fi', 'fr', 'nb', 'sv']);

const tables = { en, da, de, es, fi, fr, nb, sv };
// Each table's Linux forms of the texts that name a Mac-only thing.
const linuxTables = {
  en: enLinux,
  da: daLinux,
  de: deLinux,
  es: esLinux,
  fi: fiLinux,
  fr: frLinux,
  nb: nbLinux,
  sv: svLinux,
};

function withForms(table, forms) {
  const merged = { ...table };
  for (const [name, value] of Object.entries(forms)) {
    merged[name] =
      value !== null && typeof value === 'object' ? withForms(table[name] ?? {}, value) : value;
  }
  return merged;
}

/**
 * The language's table as the platform shows it: on Linux with the Linux forms of the texts that
 * name a Mac-only thing; undefined for a code without a table.
 */
export function messagesFor(code, platform = pagePlatform()) {
  const table = tables[code];
  if (!table || platform !== 'linux') return table;
  return withForms(table, linuxTables[code] ?? {});
}

export const i18n = createI18n({
  legacy: false,
  globalInjection: true,
  locale: 'en',
  fallbackLocale: 'en',
  messages: { en: messagesFor('en') },
  // A missing key shows English, or the key itself; the table tests keep the tables complete, so
  // the console stays free of lookup noise.
  missingWarn: false,
  fallbackWarn: false,
});

export default i18n;

/**
 * The language's own name in that language ("Deutsch", "Norsk bokmål"), first letter upper-cased;
 * the code itself when the platform has no name for it.
 */
export function languageLabel(code) {
  let name;
  try {
    name = new Intl.DisplayNames([code], { type: 'language', fallback: 'none' }).of(code);
  } catch {
    name = undefined;
  }
  if (typeof name !== 'string' || name === '') return code;
  const [first, ...rest] = name;
  return first.toLocaleUpperCase(code) + rest.join('');
}

/** One {code, label} per supported language, in the order of `supportedLanguages`. */
export const languageOptions = Object.freeze(
  supportedLanguages.map((code) => Object.freeze({ code, label: languageLabel(code) })),
);

/**
 * The supported code that a language tag names ("sv-SE", " DE_at " → "sv", "de"), or null for an
 * empty, absent or unsupported one.
 */
export function normalizeLanguage(text) {
  if (typeof text !== 'string') return null;
  const tag = text.trim().toLowerCase();
  if (tag === '') return null;
  const base = tag.split(/[-_]/, 1)[0];
  return supportedLanguages.includes(base) ? base : null;
}

/** The web view's preferred language when the interface supports it, else English. */
export function detectSystemLanguage() {
  return normalizeLanguage(globalThis.navigator?.language) ?? 'en';
}

/**
 * The language a stored preference asks for: "system", an empty text or none follow the system;
 * a named language that is not supported gives English, not the system language.
 */
export function resolveLanguage(preference) {
  const followsSystem = preference === undefined || preference === null || preference === '';
  if (followsSystem || preference === 'system') return detectSystemLanguage();
  return normalizeLanguage(preference) ?? 'en';
}

function ensureTable(code) {
  if (i18n.global.availableLocales.includes(code)) return;
  const table = messagesFor(code);
  if (!table) throw new Error(`Missing locale messages for "${code}"`);
  i18n.global.setLocaleMessage(code, table);
}

/**
 * Switches the interface to the language of the preference (see `resolveLanguage`) and marks the
 * page with it; answers the code. Every mounted text follows at once.
 */
export function setLanguage(preference) {
  const code = resolveLanguage(preference);
  ensureTable(code);
  i18n.global.locale.value = code;
  globalThis.document?.documentElement?.setAttribute('lang', code);
  return code;
}

/**
 * The text of the key in the current language, its "{name}" placeholders filled from `params`;
 * for code outside components (components use the catalogue's `t`).
 */
export function translate(key, params) {
  return i18n.global.t(key, params ?? {});
}
