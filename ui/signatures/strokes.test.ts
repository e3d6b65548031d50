import { describe, expect, it } from 'vitest';
import { drawStrokes, type Stroke } from './strokes';

// Records the drawing calls and the style in force when a path is painted.
function recorder() {
  const calls: unknown[][] = [];
  const ctx = {
    lineCap: '',
    lineJoin: '',
    lineWidth: 0,
    strokeStyle: '',
    fillStyle: '',
    beginPath: () => calls.push(['beginPath']),
    moveTo: (x: number, y: number) => calls.push(['moveTo', x, y]),
    lineTo: (x: number, y: number) => calls.push(['lineTo', x, y]),
    quadraticCurveTo: (cx: number, cy: number, x: number, y: number) => calls.push(['quad', cx, cy, x, y]),
    arc: (x: number, y: number, r: number) => calls.push(['arc', x, y, r]),
    fill: () => calls.push(['fill', ctx.fillStyle]),
    stroke: () => calls.push(['stroke', ctx.strokeStyle, ctx.lineWidth, ctx.lineCap, ctx.lineJoin]),
  };
  return { ctx: ctx as unknown as CanvasRenderingContext2D, calls };
}

describe('drawStrokes', () => {
  it.each<{ name: string; strokes: Stroke[]; k: number; expected: unknown[][] }>([
    {
      name: 'a single point is a disc of half the line width',
      strokes: [[{ x: 10, y: 20 }]],
      k: 3,
      expected: [['beginPath'], ['arc', 30, 60, 3.9], ['fill', '#123']],
    },
    {
      name: 'two points are one straight segment',
      strokes: [[{ x: 1, y: 1 }, { x: 5, y: 3 }]],
      k: 2,
      expected: [['beginPath'], ['moveTo', 2, 2], ['lineTo', 10, 6], ['stroke', '#123', 5.2, 'round', 'round']],
    },
    {
      name: 'inner points are control points of curves ending at the midpoints',
      strokes: [[{ x: 0, y: 0 }, { x: 10, y: 0 }, { x: 10, y: 10 }, { x: 20, y: 10 }]],
      k: 1,
      expected: [
        ['beginPath'],
        ['moveTo', 0, 0],
        ['quad', 10, 0, 10, 5],
        ['quad', 10, 10, 15, 10],
        ['lineTo', 20, 10],
        ['stroke', '#123', 2.6, 'round', 'round'],
      ],
    },
    { name: 'an empty stroke draws nothing', strokes: [[]], k: 1, expected: [] },
  ])('$name', ({ strokes, k, expected }) => {
    const { ctx, calls } = recorder();
    drawStrokes(ctx, strokes, k, '#123');
    expect(calls.map((c) => c.map((v) => (typeof v === 'number' ? Math.round(v * 1000) / 1000 : v)))).toEqual(expected);
  });
});
