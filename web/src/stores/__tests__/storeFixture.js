// Shared set-up of the library store tests: a fresh store over the bridge double, with spies for the
// page services.
import { vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { installPageDouble } from '../../test/pageDouble.js';
import { configureGifStoreServices } from '../gifServices.js';
import { useGifStore } from '../gif.js';

let n = 0;
/** A native item; `id` also names its file. */
export function wireItem(id, fields = {}) {
  n += 1;
  return {
    id,
    file_path: `/lib/${id}.gif`,
    file_name: `${id}.gif`,
    file_size: 100,
    date_added: `2024-01-01T00:00:${String(n % 60).padStart(2, '0')}Z`,
    title: id,
    tags: [],
    usage_count: 0,
    file_type: 'gif',
    is_sticker: false,
    indexed: true,
    ...fields,
  };
}

export function wireFolder(id, path, fields = {}) {
  return { id, path, date_added: '2024-01-01T00:00:00Z', last_scan: null, error: null, ...fields };
}

export function snapshot(fields = {}) {
  return {
    version: 'V2',
    indexed_folders: [wireFolder('f1', '/lib')],
    gifs: [wireItem('a'), wireItem('b')],
    sort_preference: 'DateAddedDescending',
    autoplay_enabled: true,
    view_mode: 'grid',
    view_preferences: {},
    query: '',
    filter_mode: 'All',
    tag_colors: {},
    settings: {},
    tag_sort_preference: 'name',
    ...fields,
  };
}

/**
 * A store over the double. `commands` adds to the defaults (load_snapshot answers `snap`,
 * save_snapshot and the scan-time command answer null); `storage` is the local storage it starts
 * with. Answers { store, page, spies }.
 */
export async function setUpStore({
  snap = snapshot(),
  commands = {},
  load = true,
  storage = {},
} = {}) {
  localStorage.clear();
  for (const [key, value] of Object.entries(storage)) localStorage.setItem(key, value);
  setActivePinia(createPinia());
  const page = installPageDouble({
    commands: {
      load_snapshot: snap,
      save_snapshot: null,
      update_folder_scan_timestamps: null,
      normalize_tags: ({ tags }) => tags,
      ...commands,
    },
  });
  const spies = {
    notify: vi.fn(),
    captureEvent: vi.fn(),
    captureRendererError: vi.fn(),
    translate: vi.fn((key, params) => (params ? `${key} ${JSON.stringify(params)}` : key)),
    error: vi.spyOn(console, 'error').mockImplementation(() => {}),
    warn: vi.spyOn(console, 'warn').mockImplementation(() => {}),
  };
  configureGifStoreServices(spies);
  const store = useGifStore();
  if (load) await store.loadSnapshot();
  return { store, page, spies };
}

/** The snapshot of the last save_snapshot call. */
export const lastSaved = (page) => page.argsOf('save_snapshot')?.snapshot;

/** The events of one name that the store captured, as property records. */
export const captured = (spies, name) =>
  spies.captureEvent.mock.calls.filter(([event]) => event === name).map(([, props]) => props);
