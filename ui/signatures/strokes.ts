// Stroke geometry of the drawing pad: a drawing is kept as point lists and
// redrawn from them, so it can be rendered sharp at any scale.

export interface Point {
  x: number;
  y: number;
}

/** The points of one press, in CSS pixels from the canvas's top-left corner. */
export type Stroke = Point[];

/** Line width in CSS pixels; scaled by the device pixel ratio on screen and by
 *  `EXPORT_SCALE` in the export. */
export const STROKE_WIDTH = 2.6;
export const EXPORT_SCALE = 3;
export const EXPORT_MARGIN = 10;
export const PAD_HEIGHT = 200;

/** Draws every stroke at scale `k` in one colour: single points as discs,
 *  longer strokes as one path of quadratic curves through the midpoints. */
export function drawStrokes(
  ctx: CanvasRenderingContext2D,
  strokes: readonly Stroke[],
  k: number,
  color: string,
): void {
  const width = STROKE_WIDTH * k;
  ctx.lineCap = 'round';
  ctx.lineJoin = 'round';
  ctx.strokeStyle = color;
  ctx.fillStyle = color;
  ctx.lineWidth = width;
  for (const stroke of strokes) {
    if (stroke.length === 0) continue;
    if (stroke.length === 1) {
      const [p] = stroke;
      ctx.beginPath();
      ctx.arc(p.x * k, p.y * k, width / 2, 0, Math.PI * 2);
      ctx.fill();
      continue;
    }
    ctx.beginPath();
    ctx.moveTo(stroke[0].x * k, stroke[0].y * k);
    for (let i = 1; i < stroke.length - 1; i++) {
      const p = stroke[i];
      const next = stroke[i + 1];
      ctx.quadraticCurveTo(p.x * k, p.y * k, ((p.x + next.x) / 2) * k, ((p.y + next.y) / 2) * k);
    }
    const last = stroke[stroke.length - 1];
    ctx.lineTo(last.x * k, last.y * k);
    ctx.stroke();
  }
}

export function hasInk(strokes: readonly Stroke[]): boolean {
  return strokes.some((s) => s.length > 0);
}
