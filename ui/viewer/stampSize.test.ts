import { describe, expect, it } from 'vitest';
import { defaultStampSize } from './stampSize';

describe('defaultStampSize', () => {
  it.each([
    ['signature', 4, 170, 42.5],
    ['signature', 1, 60, 60],
    ['initials', 3, 80, 80 / 3],
    ['stamp', 0.5, 60, 120],
  ] as const)('%s with ratio %d', (kind, ratio, width, height) => {
    const size = defaultStampSize(kind, ratio);
    expect(size.width).toBeCloseTo(width, 6);
    expect(size.height).toBeCloseTo(height, 6);
  });
});
