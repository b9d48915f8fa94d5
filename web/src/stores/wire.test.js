import { describe, expect, it } from 'vitest';
import { fromWireFolder, fromWireItem, toWireFolder, toWireItem } from './wire.js';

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
