import { describe, expect, it } from 'vitest';
import { buildSidebarSections } from './sidebarSections.js';
import { libraryCounts } from '../../stores/libraryCounts.js';

const t = (key, values) => (values ? `${key}:${JSON.stringify(values)}` : key);
const gif = (id, tags = [], extra = {}) => ({ id, filePath: `/gifs/${id}.gif`, tags, ...extra });
const build = (input) => buildSidebarSections({ giphy: {}, duplicatesEnabled: true, ...input }, t);
const section = (result, id) => result.sections.find((s) => s.id === id);
const entry = (result, sectionId, id) => section(result, sectionId).items.find((e) => e.id === id);

describe('sidebar sections', () => {
  it('counts hidden items only under Hidden, and their tags nowhere', () => {
    const result = build({ items: [gif('a', ['hidden', 'cat']), gif('b', ['hidden'])] });
    expect(entry(result, 'library', 'all').count).toBe(0);
    expect(entry(result, 'library', 'hidden').count).toBe(2);
    expect(section(result, 'tags').items).toEqual([{ type: 'empty', label: 'sidebar.tags.empty' }]);
  });

  it('counts stickers, untagged, downloads and folder members of visible items', () => {
    const items = [
      gif('a', ['favorite'], { isSticker: true }),
      gif('b', ['cat']),
      gif('c', [' GIPHY ']),
      { id: 'd', filePath: '/gifs2/d.gif', tags: [] },
    ];
    const result = build({
      items,
      folders: [{ id: 'f1', path: '/gifs' }],
      giphy: { integrationEnabled: true, trendingEnabled: false },
    });
    expect(entry(result, 'library', 'stickers').count).toBe(1);
    expect(entry(result, 'library', 'untagged').count).toBe(3);
    expect(entry(result, 'external', 'external:downloaded').count).toBe(1);
    expect(entry(result, 'external', 'external:trending')).toBeUndefined();
    expect(entry(result, 'folders', 'folder:/gifs').count).toBe(3);
  });

  it('leaves out the duplicates and GIPHY entries while their flags are off', () => {
    const result = build({
      items: [],
      duplicatesEnabled: false,
      giphy: { integrationEnabled: false },
    });
    expect(entry(result, 'library', 'duplicates')).toBeUndefined();
    expect(section(result, 'external')).toBeUndefined();
    expect(section(result, 'folders').items[0]).toEqual({
      type: 'empty',
      label: 'sidebar.folders.empty',
    });
  });

  it('shows ten of eleven tags by name with a show-more entry, all when asked', () => {
    const items = Array.from({ length: 11 }, (_, i) =>
      gif(`g${i}`, [`t${String(i).padStart(2, '0')}`]),
    );
    const ten = build({ items, tagSortPreference: 'name' });
    const tags = section(ten, 'tags').items;
    expect(tags).toHaveLength(11);
    expect(tags.at(-1)).toMatchObject({
      id: 'show-more-tags',
      label: 'sidebar.tags.showMore:{"count":1}',
    });
    expect(section(build({ items, showAllTags: true }), 'tags').items).toHaveLength(11);
    expect(section(build({ items, showAllTags: true }), 'tags').items.at(-1).id).toBe('tag:t10');
  });

  it.each([
    ['most-used', ['tag:b', 'tag:c', 'tag:a']],
    ['recent', ['tag:a', 'tag:b', 'tag:c']],
    ['name', ['tag:a', 'tag:b', 'tag:c']],
  ])('sorts tags by %s with name as tie-break', (preference, order) => {
    const items = [
      gif('1', ['b', 'c'], { dateAdded: '2024-01-01T00:00:00Z' }),
      gif('2', ['b', 'c', 'a'], { dateAdded: '2025-01-01T00:00:00Z' }),
      gif('3', ['b'], { dateAdded: '2023-01-01T00:00:00Z' }),
    ];
    const ids = section(build({ items, tagSortPreference: preference }), 'tags').items.map(
      (e) => e.id,
    );
    expect(ids).toEqual(order);
  });

  it('names tags without a stored decoration and shows the stored one otherwise', () => {
    const result = build({ items: [gif('a', ['cat', 'dog'])], tagColors: { dog: 'emoji:🐶' } });
    expect(result.undecoratedTags).toEqual(['cat']);
    expect(entry(result, 'tags', 'tag:dog').emoji).toBe('🐶');
  });

  it('labels folders by display name, cloud service, last component', () => {
    const folders = [
      { id: '1', path: '/x/y', displayName: 'Mine' },
      { id: '2', path: '/Users/a/Library/CloudStorage/OneDrive-Contoso/GIFs' },
      { id: '3', path: 'C:\\gifs\\memes' },
    ];
    const labels = section(build({ folders }), 'folders').items.map((e) => [e.label, e.icon]);
    expect(labels).toEqual([
      ['Mine', 'folder'],
      ['OneDrive', 'onedrive'],
      ['memes', 'folder'],
    ]);
  });
});

describe('library counts in one pass', () => {
  // The counts as the sidebar defines them, one walk per count.
  const reserved = ['hidden', 'favorite', 'downloaded', 'giphy'];
  const own = (tags) => tags.filter((t) => !reserved.includes(t.trim().toLowerCase()));
  function direct(items, paths) {
    const visible = items.filter((i) => !i.tags.includes('hidden'));
    const tags = new Map();
    for (const i of visible)
      for (const t of own(i.tags)) {
        const ms = Date.parse(i.dateAdded);
        const e = tags.get(t) ?? { name: t, count: 0, latest: 0 };
        e.count += 1;
        e.latest = Math.max(e.latest, Number.isFinite(ms) ? ms : 0);
        tags.set(t, e);
      }
    return {
      visible: visible.length,
      stickers: visible.filter((i) => i.isSticker === true).length,
      untagged: visible.filter((i) => own(i.tags).length === 0).length,
      downloaded: visible.filter((i) =>
        i.tags.some((t) => ['downloaded', 'giphy'].includes(t.trim().toLowerCase())),
      ).length,
      hidden: items.length - visible.length,
      tags: [...tags.values()],
      folderCounts: paths.map(
        (p) => visible.filter((i) => i.filePath === p || i.filePath.startsWith(`${p}/`)).length,
      ),
    };
  }

  it('agrees with a walk per count on a random library, nested and look-alike folders included', () => {
    let seed = 11;
    const next = (n) => (seed = (seed * 1103515245 + 12345) % 2147483648) % n;
    const dirs = ['/a', '/a/b', '/a/bc', '/a/b/c', '/x y', '', '/a/b/'];
    const tagPool = ['cat', 'Cat', ' hidden', 'hidden', 'Favorite', 'giphy', 'dog', 'DOWNLOADED '];
    const items = Array.from({ length: 400 }, (_, i) => ({
      id: `i${i}`,
      filePath: next(20) === 0 ? '/a/b' : `${dirs[next(dirs.length)]}/f${i}.gif`,
      tags: Array.from({ length: next(4) }, () => tagPool[next(tagPool.length)]),
      isSticker: next(5) === 0,
      dateAdded: next(10) === 0 ? 'not a date' : new Date(1e12 + next(1e6) * 1e3).toISOString(),
    }));
    const paths = ['/a', '/a/b', '/a/b/', '', '/a/bc', '/nowhere', '/a/b'];
    const counts = libraryCounts(items, paths);
    const expected = direct(items, paths);
    expect({ ...counts, tags: [...counts.tags.values()] }).toEqual(expected);
  });
});
