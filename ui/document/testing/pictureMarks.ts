// Comparing two renderings of one page by where they put marks, not by
// exact pixels: glyph shapes and anti-aliasing differ between renderers, a
// field value or an annotation drawn by one and not the other does not.
import type { Picture } from './pdfTools';

const BLOCK = 6;

/** Blocks of BLOCK × BLOCK pixels holding marks: at least three pixels
 *  clearly off white. */
export function markedBlocks(picture: Picture): boolean[][] {
  const rows: boolean[][] = [];
  for (let by = 0; by * BLOCK < picture.height; by++) {
    const row: boolean[] = [];
    for (let bx = 0; bx * BLOCK < picture.width; bx++) {
      let ink = 0;
      for (let y = by * BLOCK; y < Math.min(picture.height, (by + 1) * BLOCK); y++) {
        for (let x = bx * BLOCK; x < Math.min(picture.width, (bx + 1) * BLOCK); x++) {
          const i = (y * picture.width + x) * 3;
          if (Math.min(picture.rgb[i], picture.rgb[i + 1], picture.rgb[i + 2]) < 200) ink++;
        }
      }
      row.push(ink >= 3);
    }
    rows.push(row);
  }
  return rows;
}

/** Blocks marked in `a` with nothing marked anywhere near them in `b`: a
 *  mark one renderer draws and the other does not. Glyph shapes and
 *  anti-aliasing differ between the two, so neighbours count as a match. */
export function missing(a: boolean[][], b: boolean[][]): { x: number; y: number }[] {
  const out: { x: number; y: number }[] = [];
  a.forEach((row, y) =>
    row.forEach((marked, x) => {
      if (!marked) return;
      for (let dy = -1; dy <= 1; dy++) for (let dx = -1; dx <= 1; dx++) if (b[y + dy]?.[x + dx]) return;
      out.push({ x: x * BLOCK, y: y * BLOCK });
    }),
  );
  return out;
}
