import { describe, expect, it } from 'vitest';
import { toWireItem } from './wire.js';
import { itemText, snapshotArgsText } from './wireText.js';
import { libraryItem } from '../test/libraryItems.js';

// What the page sent before: the whole argument object serialised at once.
const stringified = (snapshot) =>
  JSON.stringify({ snapshot: { ...snapshot, gifs: snapshot.gifs.map(toWireItem) } });

describe('save text', () => {
  it('is the text of the whole argument serialised at once, keys in the given order', () => {
    const snapshot = {
      version: 'V2',
      gifs: [libraryItem('a'), libraryItem('b', { width: 3, height: null, hasTransparency: true })],
      indexed_folders: [{ id: 'f', path: '/lib', date_added: 'x', last_scan: null, error: null }],
      sort_preference: 'NameAscending',
      view_preferences: { All: { view_mode: 'list', list_columns: ['name'] } },
      query: 'q\n"',
      tag_colors: { '🙂': 'emoji:🙂' },
      settings: { language: null, duplicate_rules: { same_frames: true } },
      tag_sort_preference: 'name',
    };
    expect(snapshotArgsText(snapshot)).toBe(stringified(snapshot));
    expect(snapshotArgsText({ ...snapshot, gifs: [] })).toBe(
      stringified({ ...snapshot, gifs: [] }),
    );
  });

  it.each([
    ['a field set in place', (x) => (x.isSticker = true)],
    ['a field added in place', (x) => (x.width = 5)],
    ['the tag list grown in place', (x) => x.tags.push('b')],
    ['a tag replaced in place', (x) => (x.tags[0] = 'z')],
    ['the tag list replaced', (x) => (x.tags = [])],
  ])('follows %s', (_case, change) => {
    const x = libraryItem('x', { tags: ['a'] });
    expect(itemText(x)).toBe(JSON.stringify(toWireItem(x)));
    change(x);
    expect(itemText(x)).toBe(JSON.stringify(toWireItem(x)));
  });
});
