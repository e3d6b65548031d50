// Compares the ink of pictures made in different ways: a screenshot of a
// typed-signature tile (dark ink on white) and the stamp image rasterized for
// it (ink on transparency, drawn four times larger).
import { decodePngRgba } from '../../document/testing/pdfTools';

/** Ink coverage from 0 to 1 per pixel, row by row. */
export interface Coverage {
  width: number;
  height: number;
  ink: Float32Array;
}

/** Coverage of an opaque screenshot: how dark each pixel is. `inset` drops
 *  that many pixels on every side (a tile's border and rounded corners).
 *  Pure black is taken for area outside the capture (WebKitGTK's element
 *  shots can be a few rows off and fill the rest with black), and a row or
 *  column inked across most of the picture for a border, not for writing. */
export function screenshotInk(png: Uint8Array, inset = 0): Coverage {
  const { width, height, rgba } = decodePngRgba(png);
  const w = width - 2 * inset;
  const h = height - 2 * inset;
  const ink = new Float32Array(w * h);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const i = ((y + inset) * width + x + inset) * 4;
      if (rgba[i] + rgba[i + 1] + rgba[i + 2] === 0) continue;
      const luma = 0.299 * rgba[i] + 0.587 * rgba[i + 1] + 0.114 * rgba[i + 2];
      // White paper is 0; the navy ink colour (luma about 45) and darker is 1.
      ink[y * w + x] = Math.min(1, Math.max(0, (250 - luma) / 200));
    }
  }
  const inked = (v: number) => v > 0.05;
  for (let y = 0; y < h; y++) {
    let n = 0;
    for (let x = 0; x < w; x++) if (inked(ink[y * w + x])) n++;
    if (n > 0.8 * w) ink.fill(0, y * w, (y + 1) * w);
  }
  for (let x = 0; x < w; x++) {
    let n = 0;
    for (let y = 0; y < h; y++) if (inked(ink[y * w + x])) n++;
    if (n > 0.8 * h) for (let y = 0; y < h; y++) ink[y * w + x] = 0;
  }
  return { width: w, height: h, ink };
}

/** Coverage of a stamp image (its alpha), reduced `scale` times by averaging. */
export function stampInk(png: Uint8Array, scale = 1): Coverage {
  const { width, height, rgba } = decodePngRgba(png);
  const w = Math.ceil(width / scale);
  const h = Math.ceil(height / scale);
  const ink = new Float32Array(w * h);
  const count = new Float32Array(w * h);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const j = Math.floor(y / scale) * w + Math.floor(x / scale);
      ink[j] += rgba[(y * width + x) * 4 + 3] / 255;
      count[j] += 1;
    }
  }
  for (let j = 0; j < ink.length; j++) ink[j] /= count[j];
  return { width: w, height: h, ink };
}

function centroid(c: Coverage): { x: number; y: number; mass: number } {
  let x = 0;
  let y = 0;
  let mass = 0;
  for (let j = 0; j < c.ink.length; j++) {
    const v = c.ink[j];
    x += (j % c.width) * v;
    y += Math.floor(j / c.width) * v;
    mass += v;
  }
  return { x: x / mass, y: y / mass, mass };
}

/** How alike two ink pictures are, from 0 (no shared ink) to 1 (the same),
 *  after moving one so that their centres of ink meet (give or take a pixel):
 *  1 − Σ|a − b| / Σ(a + b). */
export function inkSimilarity(a: Coverage, b: Coverage): number {
  const ca = centroid(a);
  const cb = centroid(b);
  if (ca.mass === 0 || cb.mass === 0) return 0;
  let best = 0;
  for (let dy = -1; dy <= 1; dy++) {
    for (let dx = -1; dx <= 1; dx++) {
      const ox = Math.round(cb.x - ca.x) + dx;
      const oy = Math.round(cb.y - ca.y) + dy;
      let shared = 0;
      for (let y = 0; y < a.height; y++) {
        for (let x = 0; x < a.width; x++) {
          const bx = x + ox;
          const by = y + oy;
          const vb = bx >= 0 && by >= 0 && bx < b.width && by < b.height ? b.ink[by * b.width + bx] : 0;
          shared += Math.min(a.ink[y * a.width + x], vb);
        }
      }
      // Σ|a − b| = Σa + Σb − 2 Σmin(a, b)
      best = Math.max(best, (2 * shared) / (ca.mass + cb.mass));
    }
  }
  return best;
}
