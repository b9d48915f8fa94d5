// The one merge as a table: `base` is the page's library when the answer was asked for, `current`
// the page's library now, `answer` what the native side answered. Items are written as
// "id title [tags]" (a path other than /lib/<id>.gif after an @), so each row reads as the rule.
import { describe, expect, it } from 'vitest';
import { mergeLibrary } from './libraryMerge.js';
import { fromWireItem, toWireItem } from './wire.js';

// "a", "a Title", "a [x,y]", "a@/other/a.gif" and combinations, as a page item.
function item(text) {
  const [, id, path, title, tags] = /^(\w[\w-]*)(?:@(\S+))?(?: ([^[]+?))?(?: \[(.*)\])?$/.exec(
    text,
  );
  return fromWireItem({
    id,
    file_path: path ?? `/lib/${id}.gif`,
    file_name: `${id}.gif`,
    file_size: 1,
    date_added: '2024-01-01T00:00:00Z',
    title: title ?? id,
    tags: tags ? tags.split(',') : [],
    usage_count: 0,
    is_sticker: false,
  });
}
const wire = (text) => toWireItem(item(text));
const shown = (items) =>
  items.map((g) => {
    const path = g.filePath === `/lib/${g.id}.gif` ? '' : `@${g.filePath}`;
    const title = g.title === g.id ? '' : ` ${g.title}`;
    return `${g.id}${path}${title}${g.tags.length ? ` [${g.tags.join(',')}]` : ''}`;
  });

const LIB = [
  { id: 'f1', path: '/lib', dateAdded: '2024-01-01T00:00:00Z', lastScan: null, error: null },
];

describe('items, by id and field', () => {
  // [case, base, current, answer, result]; a name in base and current is the same object where it
  // is the same text.
  const cases = [
    ['nothing changed', ['a', 'b'], ['a', 'b'], ['a', 'b'], ['a', 'b']],
    ['changed on the page: kept', ['a'], ['a [x]'], ['a'], ['a [x]']],
    ['changed natively: taken', ['a'], ['a'], ['a New'], ['a New']],
    ['changed on both, other fields: both', ['a'], ['a [x]'], ['a New'], ['a New [x]']],
    ['changed on both, one field: the page', ['a'], ['a [x]'], ['a [y]'], ['a [x]']],
    ['deleted on the page: stays deleted', ['a', 'b'], ['b'], ['a', 'b'], ['b']],
    ['deleted natively: goes', ['a', 'b'], ['a', 'b'], ['b'], ['b']],
    ['deleted natively, changed on the page: goes', ['a', 'b'], ['a [x]', 'b'], ['b'], ['b']],
    ['new on the page: kept, in front', ['a'], ['n', 'a'], ['a'], ['n', 'a']],
    ['new natively: taken where answered', ['a'], ['a'], ['a', 'n'], ['a', 'n']],
    ['new on both sides: the page', ['a'], ['a', 'n [x]'], ['a', 'n'], ['a', 'n [x]']],
    ['an id twice in the answer: both', ['a'], ['a'], ['a', 'a'], ['a', 'a']],
    ['the first load: every record, in answer order', [], [], ['b', 'a [x]'], ['b', 'a [x]']],
    ['the first load, an id twice: both', [], [], ['a', 'b', 'a New'], ['a', 'b', 'a New']],
    ['nothing held, the page took one since: in front', [], ['n'], ['a'], ['n', 'a']],
  ];

  it.each(cases)('%s', (_, base, current, answer, result) => {
    const known = new Map(base.map((text) => [text, item(text)]));
    const own = (text) => known.get(text) ?? item(text);
    const b = { gifs: base.map(own), folders: LIB };
    const c = { gifs: current.map(own), folders: LIB };
    const merged = mergeLibrary(b, c, { gifs: answer.map(wire) });
    expect(shown(merged.gifs)).toEqual(result);
    // What comes back as the page holds it stays the page's own object.
    merged.gifs.forEach((g) => {
      const same = c.gifs.find((x) => x.id === g.id);
      if (same && shown([same])[0] === shown([g])[0] && answer.length === new Set(answer).size) {
        expect(g).toBe(same);
      }
    });
  });
});

describe("a run's items (a scan, Refresh, a re-index)", () => {
  const other = { id: 'f2', path: '/other/', dateAdded: '2024-01-01T00:00:00Z', lastScan: null };
  // [case, base, current, folders now, answer, result]
  const cases = [
    ['a found file inside a listed folder: taken', ['a'], ['a'], [LIB[0]], ['a', 'n'], ['a', 'n']],
    [
      'a found file of a folder removed during the run: not taken',
      ['a'],
      ['a'],
      [LIB[0]],
      ['a', 'n@/other/n.gif'],
      ['a'],
    ],
    [
      'a found file of a folder still listed (trailing "/" or not)',
      ['a'],
      ['a'],
      [LIB[0], other],
      ['a', 'n@/other/n.gif'],
      ['a', 'n@/other/n.gif'],
    ],
    [
      'a found file at a path the library holds: not taken twice',
      ['a'],
      ['a'],
      [LIB[0]],
      ['a', 'n@/lib/a.gif'],
      ['a'],
    ],
    [
      'a re-scan gives a new id to the same path: the new item keeps what the user gave the old',
      ['a Cat [x]'],
      ['a Cat [x,y]'],
      [LIB[0]],
      ['fresh@/lib/a.gif'],
      ['fresh@/lib/a.gif Cat [x,y]'],
    ],
    [
      "what the user gave an item is the page's, whatever the run answers",
      ['a [t]', 'b Cat'],
      ['a [t]', 'b Cat'],
      [LIB[0]],
      ['a', 'b'],
      ['a [t]', 'b Cat'],
    ],
    [
      'items of the removed folder the page took out stay out',
      ['a', 'b'],
      ['b'],
      [LIB[0]],
      ['a', 'b'],
      ['b'],
    ],
  ];

  it.each(cases)('%s', (_, base, current, folders, answer, result) => {
    const known = new Map(base.map((text) => [text, item(text)]));
    const own = (text) => known.get(text) ?? item(text);
    const b = { gifs: base.map(own), folders: LIB };
    const c = { gifs: current.map(own), folders };
    const merged = mergeLibrary(b, c, { gifs: answer.map(wire) }, { run: true });
    expect(shown(merged.gifs)).toEqual(result);
  });
});

describe('folders, by id and field', () => {
  const folder = (id, fields = {}) => ({
    id,
    path: `/${id}`,
    dateAdded: '2024-01-01T00:00:00Z',
    lastScan: null,
    error: null,
    ...fields,
  });
  const wireOf = (f) => ({
    id: f.id,
    path: f.path,
    date_added: f.dateAdded,
    last_scan: f.lastScan,
    error: f.error,
    ...(f.displayName !== undefined ? { display_name: f.displayName } : {}),
  });
  const A = folder('a');
  const B = folder('b');
  const named = (f, displayName) => ({ ...f, displayName });
  const scanned = (f) => ({ ...f, lastScan: '2025-01-01T00:00:00Z' });
  // [case, base, current, answer, result]
  const cases = [
    ['changed on the page: kept', [A], [named(A, 'Mine')], [A], [named(A, 'Mine')]],
    ['changed natively: taken', [A], [A], [scanned(A)], [scanned(A)]],
    ['changed on both: both', [A], [named(A, 'Mine')], [scanned(A)], [named(scanned(A), 'Mine')]],
    ['removed on the page: stays removed', [A, B], [B], [A, B], [B]],
    ['removed natively: goes', [A, B], [A, B], [B], [B]],
    ['added on the page: kept, last', [A], [B, A], [A], [A, B]],
    ['added natively: taken', [A], [A], [A, B], [A, B]],
  ];

  it.each(cases)('%s', (_, base, current, answer, result) => {
    const merged = mergeLibrary(
      { folders: base },
      { folders: current },
      { folders: answer.map(wireOf) },
    );
    expect(merged.folders).toEqual(result);
  });
});

describe('settings by key, the others whole', () => {
  // [case, base, current, answer, result]
  const cases = [
    ['settings: nothing changed', { x: 1, y: 1 }, null, { x: 2, y: 3 }, { x: 2, y: 3 }],
    [
      'settings: a key the page changed keeps its value',
      { x: 1, y: 1 },
      { x: 5, y: 1 },
      { x: 2, y: 3 },
      { x: 5, y: 3 },
    ],
    [
      'settings: a key the answer lacks keeps the page value',
      { x: 1, y: 1 },
      null,
      { y: 3 },
      { x: 1, y: 3 },
    ],
  ];

  it.each(cases)('%s', (_, base, current, answer, result) => {
    const merged = mergeLibrary(
      { settings: base },
      { settings: current ?? base },
      { settings: answer },
    );
    expect(merged.settings).toEqual(result);
  });

  const colours = { cat: 'emoji:🐱' };
  // [kind, base, current, answer, result]
  const whole = [
    ['tagColors', colours, colours, { dog: 'emoji:🐶' }, { dog: 'emoji:🐶' }],
    [
      'tagColors',
      colours,
      { ...colours, fox: 'emoji:🦊' },
      { dog: 'emoji:🐶' },
      { ...colours, fox: 'emoji:🦊' },
    ],
    [
      'sortOption',
      'NameAscending',
      'NameAscending',
      'UsageCountDescending',
      'UsageCountDescending',
    ],
    [
      'sortOption',
      'NameAscending',
      'DateAddedDescending',
      'UsageCountDescending',
      'DateAddedDescending',
    ],
    ['autoplay', true, true, false, false],
    ['autoplay', true, false, true, false],
    ['tagSort', 'name', 'recent', 'most-used', 'recent'],
    ['prefs', '{"All":"grid"}', '{"All":"grid"}', '{"All":"list"}', '{"All":"list"}'],
  ];

  it.each(whole)(
    '%s: the page value when it changed since, else the answer',
    (kind, b, c, a, r) => {
      expect(mergeLibrary({ [kind]: b }, { [kind]: c }, { [kind]: a })[kind]).toEqual(r);
    },
  );

  it('merges only the kinds the answer holds', () => {
    const state = { gifs: [item('a')], folders: LIB, sortOption: 'NameAscending' };
    expect(Object.keys(mergeLibrary(state, state, { sortOption: 'UsageCountDescending' }))).toEqual(
      ['sortOption'],
    );
  });
});
