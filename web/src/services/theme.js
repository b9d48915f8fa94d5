// The main page's theme manager: the saved preference ("light", "dark" or "system"), the system
// appearance it follows while the preference is "system", the `dark` class on the root element and
// the matching window icon.
import { computed, readonly, ref } from 'vue';
import { invoke } from '../platform/page.js';

export const THEME_KEY = 'theme-preference';
export const THEMES = Object.freeze(['light', 'dark', 'system']);
export const WINDOW_ICON_TIMEOUT_MS = 2000;

const DARK_QUERY = '(prefers-color-scheme: dark)';
const BACKGROUND = { dark: '#0E1117', light: '#F4F6FA' };

/**
 * The window icon follows the appearance. The command is never waited for; a slow or failing
 * answer only leaves a console warning.
 */
export function updateWindowIcon(isDark, send = invoke) {
  let settled = false;
  const timer = setTimeout(() => {
    if (!settled) console.warn('Window icon update timed out');
  }, WINDOW_ICON_TIMEOUT_MS);
  const done = () => {
    settled = true;
    clearTimeout(timer);
  };
  Promise.resolve()
    .then(() => send('set_window_icon', { isDark }))
    .then(done, (error) => {
      done();
      console.warn('Failed to update window icon:', error);
    });
}

/** One theme manager for a page (the main page makes one, on the first `useTheme`). */
export function createThemeManager({ win = window, send = invoke } = {}) {
  const theme = ref('system');
  const media = typeof win.matchMedia === 'function' ? win.matchMedia(DARK_QUERY) : null;
  const systemDark = ref(Boolean(media?.matches));
  const isDark = computed(
    () => theme.value === 'dark' || (theme.value === 'system' && systemDark.value),
  );

  // Storage failures reach the caller on purpose: the settings view must know the choice was not kept.
  function getSavedTheme() {
    const saved = win.localStorage.getItem(THEME_KEY);
    return THEMES.includes(saved) ? saved : 'system';
  }

  function paint(dark) {
    const root = win.document.documentElement;
    root.classList.toggle('dark', dark);
    // The pre-paint script coloured the root and body for the first paint; keep them in step.
    const background = dark ? BACKGROUND.dark : BACKGROUND.light;
    root.style.backgroundColor = background;
    if (win.document.body) win.document.body.style.backgroundColor = background;
  }

  function applyTheme(preference, store) {
    theme.value = preference;
    if (preference === 'system') systemDark.value = Boolean(media?.matches);
    paint(isDark.value);
    updateWindowIcon(isDark.value, send);
    if (store) win.localStorage.setItem(THEME_KEY, preference);
  }

  function setTheme(preference) {
    applyTheme(THEMES.includes(preference) ? preference : 'system', true);
  }

  const onSystemChange = (event) => {
    systemDark.value = Boolean(event?.matches);
    if (theme.value === 'system') applyTheme('system', false);
  };
  if (media) {
    if (typeof media.addEventListener === 'function')
      media.addEventListener('change', onSystemChange);
    else if (typeof media.addListener === 'function') media.addListener(onSystemChange);
  }
  applyTheme(getSavedTheme(), false);

  return {
    theme: readonly(theme),
    isDark,
    setTheme,
    getSavedTheme,
  };
}

let pageTheme = null;

/** { theme, isDark, setTheme, getSavedTheme }; the first call installs the page's theme manager. */
export function useTheme() {
  if (!pageTheme) pageTheme = createThemeManager();
  return pageTheme;
}
