// The personal GIPHY key: typed into a field, checked with GIPHY, and only then stored in the
// settings; removing it stores null.
import { computed, ref } from 'vue';
import { invoke, openUrl } from '../../platform/page.js';
import { captureEvent } from '../../services/analytics.js';
import { GIPHY_KEY_PAGE } from './settingsLinks.js';

export function useGiphyKey({ settings, t }) {
  const field = ref('');
  // "idle", "validating", "valid" or "invalid"
  const state = ref('idle');

  const blank = computed(() => field.value.trim() === '');
  const validateLabel = computed(
    () =>
      ({ valid: t('settings.giphy.valid'), validating: t('settings.giphy.validating') })[
        state.value
      ] ?? t('settings.giphy.validate'),
  );

  /** Shows the stored key, not yet checked. */
  function reset() {
    field.value = settings.giphy_api_key ?? '';
    state.value = 'idle';
  }

  function edited() {
    state.value = 'idle';
  }

  async function validate() {
    const key = field.value.trim();
    if (key === '') return;
    state.value = 'validating';
    try {
      await invoke('validate_giphy_api_key', { apiKey: key });
      settings.giphy_api_key = key;
      state.value = 'valid';
      captureEvent('giphy_api_key_validation_completed', { valid: true, source: 'settings' });
    } catch {
      state.value = 'invalid';
      captureEvent('giphy_api_key_validation_completed', { valid: false, source: 'settings' });
    }
  }

  function remove() {
    field.value = '';
    state.value = 'idle';
    settings.giphy_api_key = null;
  }

  async function openKeyPage() {
    await openUrl(GIPHY_KEY_PAGE);
    captureEvent('giphy_api_key_signup_opened', { source: 'settings' });
  }

  return { field, state, blank, validateLabel, reset, edited, validate, remove, openKeyPage };
}
