import { describe, expect, it } from 'vitest';
import type { Stamp } from '@/document/types';
import { copiesOnPages, copyOnPage } from './copyToPages';
import { parsePageRanges } from './pageRanges';

describe('parsePageRanges', () => {
  it.each([
    // text, page count, pages or the English error
    ['2-7, 9', 10, [2, 3, 4, 5, 6, 7, 9]],
    ['1', 10, [1]],
    [' 3 - 5 ', 10, [3, 4, 5]],
    ['9, 2-3, 3, 2', 10, [2, 3, 9]],
    ['4–6,', 10, [4, 5, 6]],
    ['10', 10, [10]],
    ['7-2', 10, 'The range 7-2 runs backwards. Did you mean 2-7?'],
    ['0', 10, 'Pages start at 1'],
    ['0-3', 10, 'Pages start at 1'],
    ['99', 10, 'There is no page 99: the document has 10 pages'],
    ['1-99', 10, 'There is no page 99: the document has 10 pages'],
    ['2', 1, 'There is no page 2: the document has one page'],
    ['a', 10, `"a" isn't a page number. Write them like this: 2-7, 9`],
    ['2-', 10, `"2-" isn't a page number. Write them like this: 2-7, 9`],
    ['1.5', 10, `"1.5" isn't a page number. Write them like this: 2-7, 9`],
    ['', 10, 'Type the page numbers'],
    [' , ', 10, 'Type the page numbers'],
  ] as const)('%j of %d pages', (text, count, expected) => {
    const result = parsePageRanges(text, count);
    if (typeof expected === 'string') {
      expect(result.ok).toBe(false);
      if (!result.ok) {
        expect(result.error.en).toBe(expected);
        expect(result.error.he).not.toBe('');
      }
    } else {
      expect(result).toEqual({ ok: true, pages: expected });
    }
  });
});

const A4 = { width: 595, height: 842 };
const A4_TURNED = { width: 842, height: 595 };
const TINY = { width: 100, height: 100 };
const signature: Stamp = { id: 'stm_000000000001', page: 1, kind: 'signature', x: 400, y: 760, width: 160, height: 40, image: 'data:,', ratio: 4 };

describe('copyOnPage', () => {
  it.each([
    // to, expected rectangle
    ['the same size', A4, { x: 400, y: 760, width: 160, height: 40 }],
    // Centre at (480/595, 780/842) of the page: (679.26, 551.19) on the turned page.
    ['turned a quarter', A4_TURNED, { x: 599.26, y: 531.19, width: 160, height: 40 }],
    // Shrunk to the page's width, then pushed inside it.
    ['tiny', TINY, { x: 0, y: 75, width: 100, height: 25 }],
  ] as const)('keeps its place and stays inside a page %s', (_name, to, rect) => {
    const copy = copyOnPage(signature, A4, to, 2);
    expect(copy).toMatchObject({ page: 2, kind: 'signature', image: 'data:,', ratio: 4 });
    for (const [k, v] of Object.entries(rect)) expect(copy[k as keyof typeof rect], k).toBeCloseTo(v, 2);
    expect(copy.x).toBeGreaterThanOrEqual(0);
    expect(copy.y).toBeGreaterThanOrEqual(0);
    expect(copy.x + copy.width).toBeLessThanOrEqual(to.width + 1e-9);
    expect(copy.y + copy.height).toBeLessThanOrEqual(to.height + 1e-9);
    expect(copy).not.toHaveProperty('id');
  });

  it('shrinks a text box with its text on a page too small for it', () => {
    const box: Stamp = { ...signature, kind: 'textbox', image: '', ratio: 0, x: 50, width: 200, height: 22.2, text: 'Hi', fontSize: 12 };
    expect(copyOnPage(box, A4, TINY, 3)).toMatchObject({ width: 100, fontSize: 6, text: 'Hi' });
    expect(copyOnPage(box, A4, A4, 3)).toMatchObject({ width: 200, fontSize: 12 });
  });

  it('copies to every page asked for but its own', () => {
    const copies = copiesOnPages(signature, [1, 2, 3, 9], [A4, A4_TURNED, TINY]);
    expect(copies.map((c) => c.page)).toEqual([2, 3]);
  });
});
