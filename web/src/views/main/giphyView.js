// What the main window does for the GIPHY views: the content type, the picked item, imports, an
// empty search, and the prompt shown while the shared GIPHY key has reached its hourly limit (the
// store sets that flag; the prompt clears it).
import { watch } from 'vue';
import { errorText } from '../../platform/page.js';
import { captureEvent } from '../../services/analytics.js';

/**
 * `nav`: the destination (`useNavigation`); `runSearch`, `focusSearchField`, `openSettings`: the
 * view's operations the GIPHY views lead to.
 */
export function useGiphyView({ store, nav, notify, runSearch, focusSearchField, openSettings }) {
  async function contentType(type) {
    if (type === store.externalContentType) return;
    store.setExternalContentType(type);
    captureEvent('external_content_type_changed', {
      content_type: type,
      mode: store.externalMode,
      ...nav.destinationProps(),
    });
    if (nav.destination.value === 'external:trending') await store.loadExternalTrending();
    else if (store.externalQuery.trim()) await store.searchExternal(store.externalQuery.trim());
    nav.pickFirstExternal();
  }

  function select(item) {
    nav.selectedExternal.value = item;
    captureEvent('gif_inspector_opened', {
      source: 'external',
      provider: item?.provider,
      content_type: store.externalContentType,
      ...nav.destinationProps(),
    });
  }

  async function importItem(item) {
    const kind = store.externalContentType === 'stickers' ? 'Sticker' : 'GIF';
    try {
      await store.importExternal(item, false);
      notify({
        type: 'success',
        title: `Downloaded ${kind}`,
        message: item.title || `${item.provider} ${kind}`,
        duration: 3000,
      });
    } catch (error) {
      notify({
        type: 'error',
        title: 'Failed to import GIF',
        message: errorText(error),
        duration: 5000,
      });
    }
  }

  function emptySearch() {
    const text = String(store.externalQuery ?? '').trim();
    if (text) {
      store.externalQuery = text;
      runSearch(text);
    } else {
      focusSearchField();
    }
  }

  function refresh() {
    if (store.externalMode === 'trending') return store.loadExternalTrending();
    return store.searchExternal(store.externalQuery || '');
  }

  watch(
    () => store.giphyDefaultKeyRateLimited,
    (limited, before) => {
      if (limited && !before)
        captureEvent('giphy_rate_limit_prompt_shown', { key_source: 'default' });
    },
  );

  function rateLimitAnswer(addKey) {
    store.giphyDefaultKeyRateLimited = false;
    captureEvent('giphy_rate_limit_prompt_action', { action: addKey ? 'add_key' : 'wait' });
    if (addKey) openSettings({ focusGiphy: true });
  }

  return { contentType, select, importItem, emptySearch, refresh, rateLimitAnswer };
}
