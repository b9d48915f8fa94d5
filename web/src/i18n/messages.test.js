// The message tables: complete, consistent with English, and rendered by the catalogue exactly as
// written.
import { describe, expect, it } from 'vitest';
import { createI18n } from 'vue-i18n';
import en, * as enModule from './messages/en.js';
import da, * as daModule from './messages/da.js';
import de, * as deModule from './messages/de.js';
import es, * as esModule from './messages/es.js';
import fi, * as fiModule from './messages/fi.js';
import fr, * as frModule from './messages/fr.js';
import nb, * as nbModule from './messages/nb.js';
import sv, * as svModule from './messages/sv.js';
import { messagesFor } from './index.js';

const tables = { en, da, de, es, fi, fr, nb, sv };
const translations = Object.entries(tables).filter(([code]) => code !== 'en');

// The keys every table carries, by group, in table order.
const expectedGroups = {
  common:
    'appName close cancel delete menu refresh help settings back next loading check save system',
  languages: 'system en sv es de fr fi nb da',
  toolbar:
    'toggleSidebar libraryCount gridView listView searchPlaceholder duplicatesSearchPlaceholder ' +
    'externalSearchPlaceholder menu manageDuplicates updateAvailable officialWebsite foundBug ' +
    'appVersion',
  'toolbar.fileTypeFilter': 'label all allShort gif webp',
  'sidebar.sections': 'library external tags folders',
  'sidebar.library': 'all recentAdded favorites stickers untagged hidden',
  'sidebar.external': 'search trending downloaded',
  'sidebar.tags': 'empty sortRecent sortName sortMostUsed showMore',
  'sidebar.folders': 'empty',
  'sidebar.actions': 'addFolder openFolder sortTags sortTagsBy editTagDecoration',
  'library.grid':
    'sortBy sortRecent sortName sortMostUsed gridSmall gridMedium gridLarge showTags hideTags ' +
    'toggleInspector showInspector hideInspector bulkDone bulkSelect loadingTitle emptyTitle ' +
    'emptySubtitle select deselect actionsLabel copyShortcut moreActions missing selectedCount ' +
    'bulkCopy bulkFavorite bulkUnfavorite bulkHide bulkShow bulkAddStickers bulkRemoveStickers ' +
    'bulkTags bulkDelete bulkClear selectAll unselectAll',
  'library.external': 'trendingTitle gifsTab stickersTab poweredByAria',
  'library.external.rateLimit': 'title message addKey wait',
  'library.external.inspector': 'empty copy import importCopy',
  'library.external.grid':
    'loading emptySearchTitle emptySearchSubtitle emptySearchAction empty fallbackAlt untitled ' +
    'download openSource loadMore',
  'library.stickers': 'emptyTitle emptyDescriptionBefore emptyDescriptionAfter addAll',
  'library.inspector':
    'emptyTitle emptyExternal emptyInternal dimensions size frames length fps usage added path ' +
    'copy revealInFolder revealFailed addSticker removeSticker hideGif showGif deleteGif',
  'library.saveFailure': 'message retry quitWithoutSaving',
  duplicates:
    'title subtitle rulesTitle rulesButton sortButton rulesDescription enableRuleWarning ' +
    'findAction scanning scanningDescription resultsTitle resultsDescription tipTitle ' +
    'tipDescription groupLabel groupFileCount reclaimable toggleDelete previewAction ' +
    'revealAction revealFailed selectedSummary deleteSelected deletePartial deleteSuccess ' +
    'resultCount readyTitle readyDescription emptyTitle emptyDescription errorTitle pairLabel ' +
    'framesValue secondsValue deleting trashNote deleteTitle deleteDescription moveToTrash',
  'duplicates.stats': 'groups files potential',
  'duplicates.sort': 'label size count name ascending descending',
  'duplicates.rules':
    'similarFileName similarFileNameDescription sameFrames sameFramesDescription sameFps ' +
    'sameFpsDescription sameDimensions sameDimensionsDescription sameLength ' +
    'sameLengthDescription sameFileSize sameFileSizeDescription sameFileType ' +
    'sameFileTypeDescription',
  settings: 'title close',
  'settings.sections': 'general giphy updates shortcuts about',
  'settings.general':
    'colorMode light dark systemSetting language languageDescription performance ' +
    'disableLazyLoading disableLazyLoadingDescription hideStickers hideStickersDescription ' +
    'gifHoverDelay gifHoverDelayDescription guidedTour showGuidedTour showGuidedTourDescription ' +
    'startGuidedTour application launchAtStartup launchAtStartupDescription giphyApiKey ' +
    'giphyApiKeyDescription giphyApiKeyPlaceholder getGiphyApiKey libraryManagement reindex ' +
    'reindexDescription previewImages previewImagesDescription stickerSuggestions ' +
    'stickerSuggestionsDescription reindexing startingReindex reindexComplete dataManagement ' +
    'exportLibrary exportLibraryDescription export exporting importLibrary ' +
    'importLibraryDescription import importing',
  'settings.giphy': 'title placeholder validate validating valid invalid clear getFreeKey',
  'settings.updates':
    'title automaticUpdates automaticUpdatesDescription currentVersion checkForUpdates checking ' +
    'releaseNotes updateReady installUpdate installing restartApp latestVersion available ' +
    'availableAuto installed',
  'settings.shortcuts':
    'title focusSearchTitle focusSearchDescription toggleSidebarTitle toggleSidebarDescription ' +
    'toggleInspectorTitle toggleInspectorDescription refreshLibraryTitle ' +
    'refreshLibraryDescription fullscreenTitle fullscreenDescription shortcutAria',
  'settings.about': 'title version',
  'settings.notifications':
    'updateFoundTitle updateFoundMessage updateInstalledTitle updateInstalledMessage ' +
    'automaticUpdateFailedTitle updateAvailableTitle updateAvailableMessage upToDateTitle ' +
    'upToDateMessage updateCheckFailedTitle restartFailedTitle updateInstallFailedTitle ' +
    'updateInstallReadyMessage reindexFailedTitle reindexFailedMessage exportSuccessTitle ' +
    'exportSuccessMessage exportFailedTitle exportFailedMessage importFailedTitle ' +
    'importFileSelectFailedMessage importSuccessTitle importReplaceMessage importMergeMessage',
  notifications: 'close',
  'notifications.bulkDeleteSuccess': 'title message',
  'notifications.bulkDeleteError': 'title',
  'dialogs.listViewSelectionChange': 'title description confirm',
  'dialogs.deleteGif': 'title description',
  'dialogs.bulkDeleteGif': 'title description',
  'dialogs.reindex': 'title description warning',
  'dialogs.importLibrary':
    'title description mergeTitle mergeDescription replaceTitle replaceDescription warningTitle ' +
    'warningDescription replaceAction mergeAction',
  'dialogs.addFolder':
    'title description selected noneSelected browse selecting addFolder adding dialogTitle ' +
    'selectFailed addFailed',
  guidedTour: 'previous close nextArrow',
  'guidedTour.steps.addFolder': 'title description',
  'guidedTour.steps.fileType': 'title description',
  'guidedTour.steps.search': 'title description',
  'guidedTour.steps.duplicates': 'title description',
  'guidedTour.steps.giphy': 'title description',
  'guidedTour.steps.menu': 'title description',
  html: 'splashTitle splashSubtitle',
};
const expectedKeys = Object.entries(expectedGroups).flatMap(([group, names]) =>
  names.split(' ').map((name) => `${group}.${name}`),
);

/** [dotted key, leaf] pairs in table order; leaves of any type, so a stray non-text shows up. */
function leaves(node, prefix = '') {
  return Object.entries(node).flatMap(([name, value]) =>
    value !== null && typeof value === 'object' && !Array.isArray(value)
      ? leaves(value, `${prefix}${name}.`)
      : [[`${prefix}${name}`, value]],
  );
}

const placeholders = (text) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();
const text = (table, key) => key.split('.').reduce((node, part) => node?.[part], table);

describe('message tables', () => {
  it('English carries exactly the interface keys, in table order', () => {
    expect(expectedKeys).toHaveLength(374);
    expect(leaves(en).map(([key]) => key)).toEqual(expectedKeys);
  });

  it.each(translations)('%s has the keys of English, in the same order', (_, table) => {
    expect(leaves(table).map(([key]) => key)).toEqual(expectedKeys);
  });

  it.each(Object.entries(tables))('%s has a plain, non-empty text for every key', (_, table) => {
    const faults = leaves(table).filter(
      ([, value]) => typeof value !== 'string' || value.trim() === '' || /[<>]/.test(value),
    );
    expect(faults).toEqual([]);
  });

  it.each(translations)('%s keeps the placeholders of every English text', (_, table) => {
    const faults = leaves(en)
      .filter(([key, english]) => {
        const own = text(table, key);
        return typeof own !== 'string' || placeholders(own).join() !== placeholders(english).join();
      })
      .map(([key]) => key);
    expect(faults).toEqual([]);
  });

  // The catalogue gives characters such as "@", "|" and stray braces a meaning of their own; every
  // text must come out as written, with only its placeholders filled.
  it.each(Object.entries(tables))('%s renders every text as written', (code, table) => {
    const i18n = createI18n({ legacy: false, locale: code, messages: { [code]: table } });
    const faults = leaves(table)
      .map(([key, value]) => {
        const params = Object.fromEntries(placeholders(value).map((name) => [name, `<${name}>`]));
        const expected = value.replace(/\{(\w+)\}/g, (_, name) => `<${name}>`);
        return [key, i18n.global.t(key, params), expected];
      })
      .filter(([, rendered, expected]) => rendered !== expected);
    expect(faults).toEqual([]);
  });

  it.each(translations)('%s is a translation, not a copy of English', (_, table) => {
    const same = leaves(en).filter(([key, english]) => text(table, key) === english);
    // Names (languages, GIPHY, GIF, WebP), arrows and the search syntax may stand as in English;
    // far more than a tenth of the texts would mean English left untranslated.
    expect(same.length).toBeLessThan(expectedKeys.length / 10);
  });
});

describe('rules every language follows', () => {
  const closeWords = {
    en: 'CLOSE',
    da: 'LUK',
    de: 'SCHLIESSEN',
    es: 'CERRAR',
    fi: 'SULJE',
    fr: 'FERMER',
    nb: 'LUKK',
    sv: 'STÄNG',
  };

  it.each(Object.entries(tables))('%s keeps the search syntax and the tour controls', (code, t) => {
    expect(t.toolbar.duplicatesSearchPlaceholder).toBe('filter:duplicates');
    expect(t.toolbar.searchPlaceholder).toMatch(/ tag:\S+ +folder:\S+$/u);
    expect(t.guidedTour.steps.search.description).toMatch(/tag:\S/u);
    expect([t.guidedTour.previous, t.guidedTour.nextArrow]).toEqual(['←', '→']);
    expect(t.guidedTour.close).toBe(closeWords[code]);
    expect(t.guidedTour.close).toBe(t.guidedTour.close.toLocaleUpperCase(code));
  });

  it('translates the example words of the search hint', () => {
    for (const [, table] of translations) {
      expect(table.toolbar.searchPlaceholder).not.toContain('funny');
      expect(table.guidedTour.steps.search.description).not.toContain('tag:funny');
    }
  });

  it('names the product "Pel Loma", and only German writes it in a form of its own', () => {
    for (const [code, table] of Object.entries(tables)) {
      const { appName } = table.common;
      expect(table.toolbar.appVersion).toBe(`${appName} {version} ({platform})`);
      if (code === 'de') expect(appName).not.toBe('Pel Loma');
      else expect(appName).toBe('Pel Loma');
      const otherNaming = leaves(table).filter(
        ([key, value]) =>
          !['common.appName', 'toolbar.appVersion'].includes(key) &&
          /pel.?loma/i.test(value) &&
          !value.includes('Pel Loma'),
      );
      expect(otherNaming).toEqual([]);
    }
  });
});

describe('Linux forms', () => {
  const modules = {
    en: enModule,
    da: daModule,
    de: deModule,
    es: esModule,
    fi: fiModule,
    fr: frModule,
    nb: nbModule,
    sv: svModule,
  };
  const linuxLeaves = (code) => leaves(modules[code].linuxTexts ?? {});

  it('every table gives the same keys a Linux form, each a key of the table', () => {
    const keys = linuxLeaves('en').map(([key]) => key);
    expect(keys.length).toBeGreaterThan(0);
    for (const code of Object.keys(tables)) {
      expect(linuxLeaves(code).map(([key]) => key)).toEqual(keys);
      for (const key of keys) expect(expectedKeys).toContain(key);
    }
  });

  it.each(Object.keys(tables))('%s: plain texts with the placeholders of the table', (code) => {
    for (const [key, value] of linuxLeaves(code)) {
      expect(typeof value).toBe('string');
      expect(value.trim()).not.toBe('');
      expect(value).not.toMatch(/[<>]/);
      expect(placeholders(value)).toEqual(placeholders(text(tables[code], key)));
    }
  });

  it.each(Object.keys(tables))('%s: nothing on Linux names the Finder', (code) => {
    const finder = leaves(messagesFor(code, 'linux')).filter(([, value]) => /\bFinder/.test(value));
    expect(finder).toEqual([]);
  });

  it('keeps the tables as they are on the Mac and on Windows', () => {
    for (const platform of ['mac', 'windows']) {
      expect(messagesFor('en', platform).library.inspector.revealInFolder).toBe('Show in Finder');
      expect(messagesFor('de', platform)).toBe(de);
    }
    expect(messagesFor('en', 'linux').library.inspector.revealInFolder).toBe('Show in folder');
    expect(leaves(messagesFor('fr', 'linux')).map(([key]) => key)).toEqual(expectedKeys);
  });
});
