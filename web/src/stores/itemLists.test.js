import { setFlagsFromString } from 'node:v8';
import { runInNewContext } from 'node:vm';
import { describe, expect, it } from 'vitest';
import {
  recordReplaced,
  recordedPositions,
  replacedPositions,
  withChanges,
  withReplaced,
} from './itemLists.js';

const item = (id, extra = {}) => Object.freeze({ id, tags: [], ...extra });
const library = (n) => Array.from({ length: n }, (_, i) => item(`i${i}`));
const copy = (i) => Object.freeze({ ...i });

// The positions the one pass finds, for a list that no record speaks for.
const byPass = (before, after) => replacedPositions(before, [...after]);

describe('withChanges', () => {
  const list = Object.freeze([item('a'), item('b'), item('a', { title: 'second' }), item('c')]);

  it.each([
    ['an item as read from the list', [[list[1], { tags: ['x'] }]], [1]],
    ['the second item of an id, as read', [[list[2], { tags: ['x'] }]], [2]],
    [
      'an item replaced since it was read: the first of its id',
      [[copy(list[2]), { tags: ['x'] }]],
      [0],
    ],
    ['an id the list does not hold: left out', [[item('gone'), { tags: ['x'] }]], []],
    [
      'more changes than are looked for as objects: by id',
      ['a', 'b', 'c', 'a', 'b', 'c'].map((id) => [item(id), { tags: [id] }]),
      [0, 1, 3],
    ],
  ])('%s', (_, changes, positions) => {
    const next = withChanges(list, changes);
    if (positions.length === 0) {
      expect(next).toBe(list);
      return;
    }
    expect(next).not.toBe(list);
    expect(byPass(list, next)).toEqual(positions);
    expect(replacedPositions(list, next)).toEqual(positions);
    for (const p of positions) expect(next[p].id).toBe(list[p].id);
    expect(list.map((i) => i.tags)).toEqual([[], [], [], []]); // the list and items stay
  });

  it('the later of two changes of one item holds', () => {
    const next = withChanges(list, [
      [list[1], { tags: ['first'] }],
      [list[1], { tags: ['later'] }],
    ]);
    expect(next[1].tags).toEqual(['later']);
  });
});

describe('replacedPositions', () => {
  it('answers for a list made by an edit what a pass over it finds, in many edits', () => {
    let seed = 7;
    const random = (n) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed % n;
    };
    let list = library(200);
    for (let round = 0; round < 100; round += 1) {
      const changes = Array.from({ length: 1 + random(6) }, () => [
        list[random(list.length)],
        { tags: [`t${round}`] },
      ]);
      const next = withChanges(list, changes);
      expect(replacedPositions(list, next)).toEqual(byPass(list, next));
      list = next;
    }
  });

  it('looks at the lists themselves for another pair, an item put back as it was, and past its limit', () => {
    const first = library(100);
    const second = withChanges(first, [[first[3], { tags: ['x'] }]]);
    const third = withChanges(second, [[second[5], { tags: ['y'] }]]);
    expect(replacedPositions(first, third)).toEqual([3, 5]);
    expect(replacedPositions(second, third)).toEqual([5]);
    // The same object put back is no change.
    expect(replacedPositions(first, withReplaced(first, [2, 4], [first[2], item('n')]))).toEqual([
      4,
    ]);
    const many = withReplaced(
      first,
      [0, 1, 2],
      [0, 1, 2].map((p) => copy(first[p])),
    );
    expect(replacedPositions(first, many, 2)).toBeNull();
    expect(replacedPositions(first, many.slice(1))).toBeNull();
  });
});

describe('recordedPositions', () => {
  it('answers the places of the edits between two lists from their records alone', () => {
    const first = library(100);
    const second = withChanges(first, [[first[7], { tags: ['x'] }]]);
    const third = withChanges(second, [
      [second[2], { tags: ['y'] }],
      [second[7], { tags: ['z'] }],
    ]);
    const back = withReplaced(third, [2], [first[2]]); // put back: still among the places
    // A merge's list: the page's items but one, remembered by a pass.
    const merged = third.with(9, copy(third[9]));
    recordReplaced(third, merged);
    const remade = third.map(copy); // too many replaced to remember
    recordReplaced(third, remade);
    const cases = [
      [first, second, [7]],
      [first, third, [2, 7]],
      [first, back, [2, 7]],
      [second, back, [2, 7]],
      [first, first, []],
      [third, merged, [9]],
      [first, merged, [2, 7, 9]],
      [third, remade, null],
      [third, second, null], // the records lead the other way
      [first, [...third], null], // a list no edit made
    ];
    for (const [before, after, places] of cases) {
      expect(recordedPositions(before, after)).toEqual(places);
      if (places) expect(byPass(before, after).every((p) => places.includes(p))).toBe(true);
    }
    expect(recordedPositions(first, third, 1)).toBeNull();
    let far = first;
    for (let i = 0; i < 9; i += 1) far = withChanges(far, [[far[i], { tags: ['w'] }]]);
    expect(recordedPositions(first, far)).toBeNull(); // more edits than are followed back
  });
});

describe('the records of edits', () => {
  it('keep none of the lists before alive, and are followed back without them', async () => {
    setFlagsFromString('--expose-gc');
    const collect = runInNewContext('gc');
    // Twenty edits from a list of which only weak references are left here, but for one taken
    // seven edits before the last.
    const edited = () => {
      const lists = [library(1000)];
      for (let i = 0; i < 20; i += 1) {
        lists.push(withChanges(lists.at(-1), [[lists.at(-1)[i], { tags: ['x'] }]]));
      }
      const kept = lists[13];
      return { kept, last: lists.at(-1), before: lists.slice(0, -1).map((l) => new WeakRef(l)) };
    };
    const { kept, last, before } = edited();
    // A weak reference holds its list until the task that made it ends.
    await new Promise((resolve) => setTimeout(resolve, 0));
    collect();
    expect(before.filter((list) => list.deref() !== undefined)).toEqual([before[13]]);
    expect(recordedPositions(kept, last)).toEqual([13, 14, 15, 16, 17, 18, 19]);
    expect(last).toHaveLength(1000);
  });
});
