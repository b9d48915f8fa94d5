// The splash page's texts: English built in, with an optional per-language table next to the page.
// Copied inline into splashscreen.html (the page loads no application script).
(function () {
  var builtIn = {
    common: { appName: 'Pel Loma', loading: 'Loading' },
    html: { splashTitle: 'Pel Loma - Loading', splashSubtitle: 'Preparing your library...' },
  };
  var supported = ['en', 'sv', 'es', 'de'];

  function pickLocale() {
    var raw = String((navigator && navigator.language) || '')
      .trim()
      .toLowerCase();
    if (!raw) return 'en';
    var base = raw.split(/[-_]/)[0];
    return supported.indexOf(base) >= 0 ? base : 'en';
  }

  function dig(messages, key) {
    return key.split('.').reduce(function (node, part) {
      return node && typeof node === 'object' ? node[part] : undefined;
    }, messages);
  }

  function lookup(messages, key) {
    var value = dig(messages, key);
    return typeof value === 'string' ? value : dig(builtIn, key);
  }

  function apply(locale, messages) {
    document.documentElement.setAttribute('lang', locale);
    document.title = lookup(messages, 'html.splashTitle');
    var title = document.querySelector('.title');
    if (title) title.textContent = lookup(messages, 'common.appName');
    var logo = document.querySelector('.logo');
    if (logo) logo.setAttribute('alt', lookup(messages, 'common.appName'));
    var spinner = document.querySelector('.spinner');
    if (spinner) spinner.setAttribute('aria-label', lookup(messages, 'common.loading'));
    var subtitle = document.querySelector('.subtitle');
    if (subtitle) subtitle.textContent = lookup(messages, 'html.splashSubtitle');
  }

  function whenReady(run) {
    if (document.readyState === 'loading') {
      document.addEventListener('DOMContentLoaded', run, { once: true });
    } else {
      run();
    }
  }

  // Any failure (no such file, not JSON) keeps the built-in table.
  function loadMessages(locale) {
    if (locale === 'en' || typeof fetch !== 'function') return Promise.resolve(builtIn);
    return Promise.resolve()
      .then(function () {
        return fetch('./src/renderer/src/i18n/locales/' + locale + '.json');
      })
      .then(function (response) {
        if (!response.ok) return builtIn;
        return response.text().then(function (text) {
          var parsed = JSON.parse(text);
          return parsed && typeof parsed === 'object' ? parsed : builtIn;
        });
      })
      .catch(function () {
        return builtIn;
      });
  }

  try {
    var locale = pickLocale();
    loadMessages(locale).then(function (messages) {
      whenReady(function () {
        apply(locale, messages);
      });
    });
  } catch (e) {
    // Keep the markup's English texts.
  }
})();
