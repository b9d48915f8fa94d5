// Runs in the head of every page before any style sheet or script loads, so the first paint already
// has the saved appearance and no white flash shows. Kept free of modules: it is copied inline.
// Only "dark", or "system"/nothing with a dark system, paints dark; any other stored value is light.
(function () {
  try {
    var root = document.documentElement;
    var saved = window.localStorage.getItem('theme-preference');
    var systemDark = !!(
      window.matchMedia && window.matchMedia('(prefers-color-scheme: dark)').matches
    );
    var dark = saved === 'dark' || ((saved === 'system' || saved === null) && systemDark);
    if (dark) {
      root.classList.add('dark');
      root.style.backgroundColor = '#0E1117';
    } else {
      root.classList.remove('dark');
      root.style.backgroundColor = '#F4F6FA';
    }
    root.style.colorScheme = 'dark light';
    var paintBody = function () {
      if (document.body) document.body.style.backgroundColor = root.style.backgroundColor;
    };
    if (document.readyState === 'loading') {
      document.addEventListener('DOMContentLoaded', paintBody, { once: true });
    } else {
      paintBody();
    }
  } catch (e) {
    // Storage or media queries unavailable: keep the markup's own colours.
  }
})();
