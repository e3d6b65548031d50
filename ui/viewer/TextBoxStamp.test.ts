import { describe, expect, it } from 'vitest';
import { contentHeight, stepFontSize } from './TextBoxStamp';

describe('stepFontSize', () => {
  it.each([
    [12, 1, 13],
    [12, -1, 11],
    [72, 1, 72],
    [6, -1, 6],
    [12.4, 1, 13],
  ])('%d by %d gives %d', (size, step, expected) => {
    expect(stepFontSize(size, step)).toBe(expected);
  });
});

describe('contentHeight', () => {
  it.each([
    ['one line at 100 %', 22, 1, 12, 22.2],
    ['one line at 25 %, where a pixel is 4 units', 6, 0.25, 12, 22.2],
    ['two lines at 200 %', 77, 2, 12, 38.4],
    ['a line taller than the type (a fallback glyph) is kept as measured', 41, 1, 12, 41],
  ])('%s', (_name, px, scale, fontSize, expected) => {
    expect(contentHeight(px, scale, fontSize)).toBeCloseTo(expected, 6);
  });
});
