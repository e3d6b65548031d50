import { describe, expect, it } from 'vitest';
import { HISTORY_LIMIT, record, redo, seal, startHistory, undo, amend, sameStamps, type History } from './history';
import type { Stamp } from './types';

const same = (a: number, b: number) => a === b;

/** Runs a script of operations from 0: a number records it (with the series
 *  after a colon), "u" undoes, "r" redoes, "s" seals, "a<n>" amends. */
function run(script: string): History<number> {
  let h = startHistory(0);
  for (const op of script.split(' ')) {
    if (op === 'u') h = undo(h);
    else if (op === 'r') h = redo(h);
    else if (op === 's') h = seal(h);
    else if (op.startsWith('a')) h = amend(h, Number(op.slice(1)));
    else {
      const [value, series] = op.split(':');
      h = record(h, Number(value), same, series);
    }
  }
  return h;
}

describe('history', () => {
  it.each([
    // script, past, present, future
    ['1 2 3', [0, 1, 2], 3, []],
    ['1 2 3 u u', [0], 1, [2, 3]],
    ['1 2 3 u u r', [0, 1], 2, [3]],
    ['1 u u u', [], 0, [1]],
    ['1 r', [0], 1, []],
    // A new change after undo drops what could be redone.
    ['1 2 u 5', [0, 1], 5, []],
    // A change equal to the present is no step.
    ['1 1 1', [0], 1, []],
    // A series is one step until sealed or interrupted.
    ['1:m 2:m 3:m', [0], 3, []],
    ['1:m 2:m s 3:m', [0, 2], 3, []],
    ['1:m 2:t 3:m', [0, 1, 2], 3, []],
    ['1:ma 2:mb', [0, 1], 2, []],
    // Undo ends a series: the next change is its own step.
    ['1:m u 2:m', [0], 2, []],
    // A series back at its start leaves no step; what came before stays.
    ['7 1:t 2:t 7:t', [0], 7, []],
    ['7 1:t 2:t 7:t 4', [0, 7], 4, []],
    // An amend replaces the present and keeps both directions.
    ['1 2 u a9', [0], 9, [2]],
    ['1:m a5 2:m', [0], 2, []],
  ] as const)('%s', (script, past, present, future) => {
    const h = run(script);
    expect(h.past).toEqual(past);
    expect(h.present).toBe(present);
    expect(h.future).toEqual(future);
  });

  it(`keeps the last ${HISTORY_LIMIT} steps`, () => {
    let h = startHistory(0);
    for (let i = 1; i <= HISTORY_LIMIT + 5; i++) h = record(h, i, same);
    expect(h.past).toHaveLength(HISTORY_LIMIT);
    expect(h.past[0]).toBe(5);
  });

  it('compares stamp lists by their fields, a missing field as undefined', () => {
    const a: Stamp = { id: 'stm_1', page: 1, kind: 'signature', x: 1, y: 2, width: 3, height: 4, image: 'data:,', ratio: 1 };
    expect(sameStamps([a], [{ ...a }])).toBe(true);
    expect(sameStamps([a], [{ ...a, assetId: undefined }])).toBe(true);
    expect(sameStamps([a], [{ ...a, x: 1.5 }])).toBe(false);
    expect(sameStamps([a], [a, a])).toBe(false);
  });
});
