import { describe, expect, it } from 'vitest';
import {
  changedItem,
  fromWireFolder,
  fromWireItem,
  itemText,
  matchesWire,
  sameItem,
  snapshotParts,
  toWireFolder,
  toWireItem,
} from './wire.js';
import { libraryItem } from '../test/libraryItems.js';

const base = {
  id: '0b7e5c8e-1d1a-4f0e-9b5a-2f6f0c1d2e3f',
  file_path: '/lib/cat.gif',
  file_name: 'cat.gif',
  file_size: 1234,
  date_added: '2024-05-01T10:00:00.123456789Z',
  title: 'cat',
  tags: ['funny'],
  usage_count: 3,
};

// An item with every optional field set.
const full = {
  ...base,
  file_type: 'webp',
  width: 1,
  height: 2,
  frame_count: 3,
  duration_ms: 4,
  preview_path: '/p.png',
  preview_url: 'u',
  has_transparency: true,
  is_sticker: true,
  indexed: false,
};

describe('items', () => {
  it.each([
    ['missing indexed and file_type', {}, { indexed: true, fileType: 'gif' }],
    ['null indexed', { indexed: null }, { indexed: true }],
    ['indexed false', { indexed: false }, { indexed: false }],
    ['webp exactly', { file_type: 'webp' }, { fileType: 'webp' }],
    ['WEBP in capitals', { file_type: 'WEBP' }, { fileType: 'gif' }],
    ['unknown type', { file_type: 'png' }, { fileType: 'gif' }],
  ])('reads %s', (_name, extra, expected) => {
    expect(fromWireItem({ ...base, ...extra })).toMatchObject(expected);
  });

  it('keeps absent optional fields absent and nulls as null, both ways', () => {
    const item = fromWireItem({ ...base, width: 10, preview_path: null, is_sticker: false });
    expect(item).not.toHaveProperty('height');
    expect(item).not.toHaveProperty('hasTransparency');
    expect(item.previewPath).toBeNull();
    const wire = toWireItem(item);
    expect(wire).not.toHaveProperty('height');
    expect(wire).not.toHaveProperty('has_transparency');
    expect(wire.preview_path).toBeNull();
  });

  it('writes every key in wire order, with the defaults of file_type and indexed', () => {
    const keys = Object.keys(full);
    expect(Object.keys(toWireItem(fromWireItem(full)))).toEqual(keys);
    expect(toWireItem(fromWireItem(full))).toEqual(full);

    const sparse = toWireItem({
      id: 'x',
      filePath: '/a',
      fileName: 'a',
      fileSize: 0,
      dateAdded: 'd',
      title: 't',
      tags: [],
      usageCount: 0,
    });
    expect(Object.keys(sparse)).toEqual([...Object.keys(base), 'file_type', 'indexed']);
    expect([sparse.file_type, sparse.indexed]).toEqual(['gif', true]);
  });
});

describe('folders', () => {
  it('copies values both ways, leaving out an absent display name', () => {
    const wire = { id: 'f', path: '/lib', date_added: 'd', last_scan: null, error: null };
    const folder = fromWireFolder(wire);
    expect(folder).toEqual({ id: 'f', path: '/lib', dateAdded: 'd', lastScan: null, error: null });
    expect(toWireFolder(folder)).toEqual(wire);
    const named = { ...wire, last_scan: '2024-01-01T00:00:00Z', display_name: 'Memes' };
    expect(Object.keys(toWireFolder(fromWireFolder(named)))).toEqual(Object.keys(named));
    expect(toWireFolder(fromWireFolder(named))).toEqual(named);
  });

  it('writes a new folder without scan time or error as nulls', () => {
    expect(toWireFolder({ id: 'f', path: '/p', dateAdded: 'd' })).toEqual({
      id: 'f',
      path: '/p',
      date_added: 'd',
      last_scan: null,
      error: null,
    });
  });
});

describe('comparing items', () => {
  // Every wire key of an item, each with another value than `full` holds.
  const changes = Object.keys(full).map((key) => [
    key,
    { tags: ['other'], file_type: 'gif', has_transparency: false, is_sticker: false }[key] ??
      (typeof full[key] === 'number' ? full[key] + 1 : `${full[key]}x`),
  ]);

  it.each(changes)('sees a change of %s, read or left out', (key, value) => {
    const item = fromWireItem(full);
    expect(matchesWire(item, full)).toBe(true);
    expect(sameItem(item, fromWireItem(full))).toBe(true);
    for (const wire of [
      { ...full, [key]: value },
      { ...full, [key]: undefined },
    ]) {
      const other = fromWireItem(wire);
      // A missing file_type reads as "gif" and a missing indexed flag as true: other values.
      const differs = JSON.stringify(toWireItem(other)) !== JSON.stringify(toWireItem(item));
      expect(matchesWire(item, wire)).toBe(!differs);
      expect(sameItem(item, other)).toBe(!differs);
      expect(itemText(other) === itemText(item)).toBe(!differs);
    }
  });

  it('reads the rules of file_type, indexed and tags as fromWireItem does', () => {
    const sparse = { ...base, tags: null, file_type: 'WEBP' };
    expect(matchesWire(fromWireItem(sparse), sparse)).toBe(true);
    expect(matchesWire(fromWireItem(sparse), { ...sparse, indexed: false })).toBe(false);
  });

  it('freezes the items it makes in the tests, so that a stray edit throws', () => {
    const item = fromWireItem(base);
    expect(() => item.tags.push('x')).toThrow(TypeError);
    expect(() => {
      item.title = 'y';
    }).toThrow(TypeError);
    const changed = changedItem(item, { title: 'y' });
    expect([item.title, changed.title, Object.isFrozen(changed)]).toEqual(['cat', 'y', true]);
  });
});

describe('save text', () => {
  // What the page sent before: the whole argument object serialised at once.
  const stringified = (snapshot) =>
    JSON.stringify({ snapshot: { ...snapshot, gifs: snapshot.gifs.map(toWireItem) } });
  const joined = ({ head, list, tail }) =>
    list === null ? head + tail : `${head}[${list.map(itemText).join(',')}]${tail}`;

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
    expect(joined(snapshotParts(snapshot))).toBe(stringified(snapshot));
    expect(joined(snapshotParts({ ...snapshot, gifs: [] }))).toBe(
      stringified({ ...snapshot, gifs: [] }),
    );
    const listless = { ...snapshot };
    delete listless.gifs;
    expect(snapshotParts(listless).list).toBeNull();
    expect(joined(snapshotParts(listless))).toBe(JSON.stringify({ snapshot: listless }));
  });
});
