import { describe, expect, it } from 'vitest';
import { applyPaperRamp } from './rasterize';

describe('applyPaperRamp', () => {
  it.each([
    ['luminance 187.5 keeps half of the alpha', [42, 252, 237, 200], 100],
    ['white paper vanishes', [255, 255, 255, 255], 0],
    ['luminance 225 vanishes', [225, 225, 225, 255], 0],
    ['luminance just under 225 keeps a trace', [224, 224, 224, 255], 3],
    ['luminance 150 stays opaque', [150, 150, 150, 255], 255],
    ['dark ink stays as it was', [20, 30, 90, 180], 180],
  ])('%s', (_name, pixel, alpha) => {
    const data = new Uint8ClampedArray(pixel);
    applyPaperRamp(data);
    expect(Array.from(data)).toEqual([...pixel.slice(0, 3), alpha]);
  });
});
