import { describe, expect, it } from 'vitest';
import type { ArmedItem } from '@/document/types';
import {
  fieldAt,
  moveRect,
  placementInField,
  placementRect,
  resizeRect,
  resizeTextBoxWidth,
  type Corner,
  type Rect,
} from './placement';

const A4 = { width: 595, height: 842 };
const signature = (ratio: number): ArmedItem => ({ kind: 'signature', image: 'data:image/png;base64,', ratio, label: 'x' });
const textbox = (dir?: 'rtl' | 'ltr'): ArmedItem => ({ kind: 'textbox', image: '', ratio: 0, label: 't', dir });

describe('placementRect', () => {
  it.each<[string, ArmedItem, { x: number; y: number }, { width: number; height: number }, Partial<Rect>]>([
    ['signature near the left edge is pushed inside', signature(4), { x: 10, y: 300 }, A4, { x: 0, y: 278.75, width: 170, height: 42.5 }],
    ['signature centred on the click', signature(4), { x: 300, y: 300 }, A4, { x: 215, y: 278.75 }],
    ['signature near the bottom right corner', signature(4), { x: 590, y: 840 }, A4, { x: 425, y: 799.5 }],
    ['rtl text box: click marks the right edge, clamped at 0', textbox('rtl'), { x: 50, y: 100 }, A4, { x: 0, width: 200, height: 22.2 }],
    ['text box without direction counts as rtl', textbox(), { x: 400, y: 100 }, A4, { x: 200 }],
    ['ltr text box: click marks the left edge', textbox('ltr'), { x: 50, y: 100 }, A4, { x: 50, y: 100 - 11.1 }],
    ['ltr text box pushed back from the right edge', textbox('ltr'), { x: 500, y: 5 }, A4, { x: 395, y: 0 }],
    ['text box on a narrow page takes the page width', textbox('ltr'), { x: 70, y: 50 }, { width: 150, height: 300 }, { x: 0, width: 150 }],
    ['picture larger than a tiny page sits at the corner', { ...signature(1), kind: 'stamp' }, { x: 20, y: 20 }, { width: 50, height: 50 }, { x: 0, y: 0, width: 120, height: 120 }],
  ])('%s', (_name, item, point, page, expected) => {
    const rect = placementRect(item, point, page);
    for (const [key, value] of Object.entries(expected)) expect(rect[key as keyof Rect]).toBeCloseTo(value as number, 6);
  });
});

describe('moveRect', () => {
  it.each([
    ['plain move', { x: 100, y: 100, width: 170, height: 42.5 }, 20, -30, { x: 120, y: 70 }],
    ['stops at the left and top edges', { x: 5, y: 5, width: 170, height: 42.5 }, -10, -10, { x: 0, y: 0 }],
    ['stops at the right and bottom edges', { x: 400, y: 790, width: 170, height: 42.5 }, 100, 100, { x: 425, y: 799.5 }],
    ['a stamp larger than its page goes to the corner and stays', { x: 30, y: 30, width: 700, height: 900 }, 50, 50, { x: 0, y: 0 }],
  ])('%s', (_name, start, dx, dy, expected) => {
    expect(moveRect(start, dx, dy, A4)).toEqual(expected);
  });
});

describe('resizeRect', () => {
  const start = { x: 100, y: 100, width: 170, height: 42.5 };
  it.each<[string, Rect, Corner, number, number, number, Rect]>([
    ['nw outward keeps the se corner', start, 'nw', -30, 5, 4, { x: 70, y: 92.5, width: 200, height: 50 }],
    ['se outward follows the larger pull', start, 'se', 10, 10, 4, { x: 100, y: 100, width: 210, height: 52.5 }],
    ['ne keeps the sw corner', start, 'ne', 30, 0, 4, { x: 100, y: 92.5, width: 200, height: 50 }],
    ['sw keeps the ne corner', start, 'sw', -30, 0, 4, { x: 70, y: 100, width: 200, height: 50 }],
    ['se inward stops at 10 units high for a wide image', start, 'se', -500, -500, 4, { x: 100, y: 100, width: 40, height: 10 }],
    ['se inward stops at 10 units wide for a tall image', { x: 100, y: 100, width: 60, height: 120 }, 'se', -500, -500, 0.5, { x: 100, y: 100, width: 10, height: 20 }],
    ['nw inward keeps the se corner at the minimum', start, 'nw', 500, 500, 4, { x: 230, y: 132.5, width: 40, height: 10 }],
    ['se outward stops at the right edge', { x: 400, y: 100, width: 170, height: 42.5 }, 'se', 100, 0, 4, { x: 400, y: 100, width: 195, height: 48.75 }],
    ['se outward stops at the bottom edge first', { x: 100, y: 800, width: 170, height: 42.5 / 2 }, 'se', 100, 100, 8, { x: 100, y: 800, width: 336, height: 42 }],
    ['nw outward stops at the left edge', { x: 20, y: 300, width: 170, height: 42.5 }, 'nw', -100, 0, 4, { x: 0, y: 295, width: 190, height: 47.5 }],
  ])('%s', (_name, rect, corner, dx, dy, ratio, expected) => {
    const got = resizeRect(rect, corner, dx, dy, ratio, A4);
    for (const key of ['x', 'y', 'width', 'height'] as const) expect(got[key]).toBeCloseTo(expected[key], 6);
  });

  it('never leaves the page on a page smaller than the minimum', () => {
    const got = resizeRect({ x: 0, y: 0, width: 8, height: 8 }, 'se', 5, 5, 1, { width: 8, height: 8 });
    expect(got).toEqual({ x: 0, y: 0, width: 8, height: 8 });
  });
});

describe('resizeTextBoxWidth', () => {
  it.each([
    ['start handle dragged past the minimum keeps the right edge', { x: 100, y: 0, width: 60, height: 22.2 }, 'start', 100, { x: 120, width: 40 }],
    ['start handle stops at the left edge', { x: 30, y: 0, width: 100, height: 22.2 }, 'start', -80, { x: 0, width: 130 }],
    ['end handle stops at the right edge', { x: 500, y: 0, width: 60, height: 22.2 }, 'end', 200, { x: 500, width: 95 }],
    ['end handle inward stops at 40', { x: 100, y: 0, width: 200, height: 22.2 }, 'end', -300, { x: 100, width: 40 }],
  ] as const)('%s', (_name, start, edge, dx, expected) => {
    expect(resizeTextBoxWidth(start, edge, dx, A4)).toEqual(expected);
  });
});

describe('placing in a signature field', () => {
  const field = { x: 300, y: 100, width: 200, height: 60 };
  it.each<[string, number, Rect, Rect]>([
    ['a wide signature fills the width, centred vertically', 4, field, { x: 300, y: 105, width: 200, height: 50 }],
    ['a squarer one fills the height, centred across', 2, field, { x: 340, y: 100, width: 120, height: 60 }],
    ['exactly the field’s ratio fills it', 200 / 60, field, field],
    ['a tall stamp in a tall field', 0.5, { x: 10, y: 10, width: 40, height: 100 }, { x: 10, y: 20, width: 40, height: 80 }],
    ['no ratio takes the field', 0, field, field],
  ])('%s', (_name, ratio, box, expected) => {
    const rect = placementInField(ratio, box);
    for (const key of ['x', 'y', 'width', 'height'] as const) expect(rect[key]).toBeCloseTo(expected[key], 6);
  });

  const outer = { x: 100, y: 100, width: 300, height: 200 };
  const inner = { x: 150, y: 150, width: 50, height: 20 };
  it.each<[string, { x: number; y: number }, Rect | null]>([
    ['outside every field', { x: 50, y: 50 }, null],
    ['inside one field', { x: 300, y: 250 }, outer],
    ['on its edge', { x: 100, y: 300 }, outer],
    ['where fields overlap, the smaller', { x: 160, y: 160 }, inner],
  ])('fieldAt: %s', (_name, point, expected) => {
    expect(fieldAt([outer, inner], point)).toBe(expected);
  });
});
