// GIPHY results of the library store: search and trending pages, import and copy of results.
//
// Owns the GIPHY state (externalMode, externalQuery, externalContentType, externalResults,
// externalNextPageToken, externalLoading, externalError, giphyDefaultKeyRateLimited,
// highlightedTag), written by its actions and by the views that switch the GIPHY view, take its
// search text or dismiss the rate-limit notice (externalMode, externalQuery,
// giphyDefaultKeyRateLimited). An import adds to the library: the store's `addImported` takes it
// through the library's writer, in its turn like every native change.

import { computed, ref, toRaw } from 'vue';
import { errorText, invoke } from '../platform/page.js';
import { services } from './gifServices.js';
import { fromWireItem } from './wire.js';

const PROVIDER = 'giphy';
const PAGE_SIZE = 25;
const TRENDING_OFFSETS = ['0', '25', '50', '75'];
const HIGHLIGHT_MS = 1800;
const RATE_LIMIT = /Giphy API error \(429(?: Too Many Requests)?\)/i;

/** Whether a failure is GIPHY refusing a request for its rate limit (status 429). */
export function isGiphyRateLimitError(error) {
  return RATE_LIMIT.test(errorText(error));
}

/**
 * The GIPHY results. `giphyKey()` answers the user's GIPHY key setting; `addImported(task)` runs
 * `task` (the import command, answering the imported item) as a change of the library and answers
 * the item; `report` is { fail, capture }.
 */
export function createExternal({ giphyKey, addImported, report }) {
  const externalMode = ref('none');
  const externalQuery = ref('');
  const externalContentType = ref('gifs');
  const externalResults = ref([]);
  const externalNextPageToken = ref(null);
  const externalLoading = ref(false);
  const externalError = ref(null);
  const giphyDefaultKeyRateLimited = ref(false);
  const highlightedTag = ref(null);

  const visibleExternalResults = computed(() => externalResults.value);

  const lastTrendingOffset = { gifs: null, stickers: null };
  let highlightTimer = null;
  // Every request gets a number; only the newest request's answer or failure is shown, so a slow
  // answer to an older search never replaces the results of the one the user made last.
  let latestRequest = 0;

  function drawTrendingOffset(contentType) {
    const choices = TRENDING_OFFSETS.filter((o) => o !== lastTrendingOffset[contentType]);
    const offset = choices[Math.floor(Math.random() * choices.length)];
    lastTrendingOffset[contentType] = offset;
    return offset === '0' ? null : offset;
  }

  async function loadPage({ mode, query, pageToken, append, contentType, request }) {
    const result =
      mode === 'search'
        ? await invoke('search_external_provider', {
            provider: PROVIDER,
            query,
            limit: PAGE_SIZE,
            pageToken,
            contentType,
          })
        : await invoke('get_trending_gifs', {
            provider: PROVIDER,
            limit: PAGE_SIZE,
            pageToken,
            contentType,
          });
    if (request !== latestRequest) return;
    const items = result?.items ?? [];
    externalResults.value = append ? [...externalResults.value, ...items] : items;
    externalNextPageToken.value = result?.next_page_token ?? null;
    const properties = { mode, provider: PROVIDER, content_type: contentType };
    if (mode === 'search') properties.query_length = String(query ?? '').trim().length;
    Object.assign(properties, {
      result_count: items.length,
      result_count_bucket: services.countBucket(items.length),
      zero_results: items.length === 0,
      appended: append,
      next_page_available: externalNextPageToken.value != null,
    });
    report.capture('external_search_completed', properties);
  }

  // Runs one request with the loading flag; failures are shown, not thrown.
  async function request(consoleText, source, extra, page) {
    latestRequest += 1;
    const number = latestRequest;
    externalError.value = null;
    giphyDefaultKeyRateLimited.value = false;
    externalLoading.value = true;
    try {
      await page(number);
    } catch (error) {
      report.fail(consoleText, source, error, extra);
      if (number === latestRequest) {
        externalError.value = errorText(error);
        const key = giphyKey();
        giphyDefaultKeyRateLimited.value =
          isGiphyRateLimitError(error) && !(typeof key === 'string' && key.trim() !== '');
      }
    } finally {
      if (number === latestRequest) externalLoading.value = false;
    }
  }

  function setExternalContentType(contentType) {
    externalContentType.value = contentType;
  }

  function searchExternal(query) {
    externalMode.value = 'search';
    externalQuery.value = query;
    const contentType = externalContentType.value;
    return request(
      'Failed external search:',
      'store_search_external',
      { mode: 'search', content_type: contentType },
      (number) =>
        loadPage({
          mode: 'search',
          query,
          pageToken: null,
          append: false,
          contentType,
          request: number,
        }),
    );
  }

  function loadExternalTrending() {
    externalMode.value = 'trending';
    const contentType = externalContentType.value;
    return request(
      'Failed external trending load:',
      'store_load_external_trending',
      { mode: 'trending', content_type: contentType },
      (number) =>
        loadPage({
          mode: 'trending',
          pageToken: drawTrendingOffset(contentType),
          append: false,
          contentType,
          request: number,
        }),
    );
  }

  async function loadMoreExternal() {
    if (externalLoading.value || externalNextPageToken.value == null) return;
    const mode = externalMode.value === 'search' ? 'search' : 'trending';
    const contentType = externalContentType.value;
    const pageToken = externalNextPageToken.value;
    const query = externalQuery.value;
    await request(
      'Failed to load more external results:',
      'store_load_more_external',
      { mode: externalMode.value, content_type: contentType },
      (number) => loadPage({ mode, query, pageToken, append: true, contentType, request: number }),
    );
  }

  async function copyExternal(item) {
    await invoke('copy_external_to_clipboard', { item: toRaw(item) });
    report.capture('gif_copied', {
      source: 'external',
      provider: item.provider,
      content_type: externalContentType.value,
      batch_size: 1,
    });
  }

  function highlightImports() {
    highlightedTag.value = 'external:downloaded';
    clearTimeout(highlightTimer);
    highlightTimer = setTimeout(() => {
      highlightedTag.value = null;
      highlightTimer = null;
    }, HIGHLIGHT_MS);
  }

  async function importExternal(item, copyAfterImport = false) {
    const contentType = externalContentType.value;
    const answer = await addImported(async () =>
      fromWireItem(
        await invoke('import_external_gif', { item: toRaw(item), copyAfterImport, contentType }),
      ),
    );
    highlightImports();
    report.capture('external_gif_imported', {
      provider: item.provider,
      content_type: contentType,
      copy_after_import: copyAfterImport,
      tag_count: answer.tags.length,
    });
    return answer;
  }

  return {
    state: {
      externalMode,
      externalQuery,
      externalContentType,
      externalResults,
      externalNextPageToken,
      externalLoading,
      externalError,
      giphyDefaultKeyRateLimited,
      highlightedTag,
    },
    getters: { visibleExternalResults },
    actions: {
      setExternalContentType,
      searchExternal,
      loadExternalTrending,
      loadMoreExternal,
      copyExternal,
      importExternal,
    },
  };
}
