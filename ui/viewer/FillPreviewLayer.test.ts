import { describe, expect, it } from 'vitest';
import { fillFontSize } from './FillPreviewLayer';

describe('fillFontSize', () => {
  it.each([
    ['a low fill shrinks the text to its height', { height: 10 }, 8],
    ['a tall fill stops at 14', { height: 30 }, 14],
    ["the fill's own size wins", { height: 10, size: 11 }, 11],
  ])('%s', (_name, fill, size) => {
    expect(fillFontSize(fill)).toBeCloseTo(size, 6);
  });
});
