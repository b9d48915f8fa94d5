// What the main window does for the GIPHY view's controls: the content-type tabs, card selection,
// download to the library, "Load more" and the empty-search call to action. The main window owns
// the destination and the selected item and passes them in.
import { toRaw } from 'vue';
import { errorText } from '../../platform/page.js';
import { captureEvent } from '../../services/analytics.js';

export const itemKey = (item) => (item ? `${item.provider}:${item.external_id}` : null);

const SCOPE = 'external';
const destinationType = (destination) =>
  destination === 'external:trending' ? 'external_trending' : 'external_search';

/** The word of the notifications: "Sticker" on the Stickers tab, else "GIF". */
export const kindWord = (contentType) => (contentType === 'stickers' ? 'Sticker' : 'GIF');

/**
 * store: the client store; notify: { showNotification };
 * getDestination(): the current destination; select(item | null): sets the selected item;
 * runSearch(text): the main window's search-text change; focusSearch(): focuses the search field.
 */
export function createExternalGifActions({
  store,
  notify,
  getDestination,
  select,
  runSearch,
  focusSearch,
}) {
  const selectFirst = () => select(store.visibleExternalResults[0] ?? null);

  async function changeContentType(contentType) {
    if (contentType === store.externalContentType) return;
    const destination = getDestination();
    store.setExternalContentType(contentType);
    captureEvent('external_content_type_changed', {
      content_type: contentType,
      mode: store.externalMode,
      destination_type: destinationType(destination),
      scope: SCOPE,
    });
    let load = null;
    if (destination === 'external:trending') load = store.loadExternalTrending();
    else if (store.externalQuery.trim() !== '')
      load = store.searchExternal(store.externalQuery.trim());
    if (!load) return;
    try {
      await load;
    } finally {
      selectFirst();
    }
  }

  function selectItem(item) {
    select(item);
    captureEvent('gif_inspector_opened', {
      source: 'external',
      provider: item.provider,
      content_type: store.externalContentType,
      destination_type: destinationType(getDestination()),
      scope: SCOPE,
    });
  }

  async function importItem(item) {
    const kind = kindWord(store.externalContentType);
    try {
      await store.importExternal(toRaw(item), false);
      notify.showNotification({
        type: 'success',
        title: `Downloaded ${kind}`,
        message: item.title || `${item.provider} ${kind}`,
        duration: 3000,
      });
    } catch (error) {
      notify.showNotification({
        type: 'error',
        title: 'Failed to import GIF',
        message: errorText(error),
        duration: 5000,
      });
    }
  }

  const loadMore = (provider) => store.loadMoreExternal(provider);

  function emptySearch() {
    const query = store.externalQuery.trim();
    if (query !== '') return runSearch(query);
    focusSearch();
    return undefined;
  }

  // The details panel's actions, for a main window that shows one.
  async function copyItem(item) {
    try {
      await store.copyExternal(toRaw(item));
      notify.showNotification({
        type: 'success',
        title: 'Copied to clipboard',
        message: `${item.title || item.provider} GIF`,
        duration: 2500,
      });
    } catch (error) {
      notify.showNotification({
        type: 'error',
        title: 'Failed to copy GIF',
        message: errorText(error),
        duration: 5000,
      });
    }
  }

  async function importAndCopy(item) {
    const kind = kindWord(store.externalContentType);
    try {
      await store.importExternal(toRaw(item), true);
      notify.showNotification({
        type: 'success',
        title: `Downloaded ${kind} and copied`,
        message: item.title || `${item.provider} ${kind}`,
        duration: 3000,
      });
    } catch (error) {
      notify.showNotification({
        type: 'error',
        title: 'Import + copy failed',
        message: errorText(error),
        duration: 5000,
      });
    }
  }

  return {
    changeContentType,
    selectItem,
    importItem,
    loadMore,
    emptySearch,
    copyItem,
    importAndCopy,
  };
}
