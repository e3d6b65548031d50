// Geometry of placing, moving and resizing stamps, in page units.
import type { ArmedItem, PageSize } from '@/document/types';
import { clamp } from '@/foundation/helpers';
import { defaultStampSize } from './stampSize';
import { textBoxStyle } from '@/document/textBox';

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export type Corner = 'nw' | 'ne' | 'sw' | 'se';

/** Widest text box when placed. */
export const TEXTBOX_PLACING_WIDTH = 200;
/** One line at font size 12 with the inner margin. */
export const TEXTBOX_PLACING_HEIGHT = 12 * textBoxStyle.line + 2 * textBoxStyle.pad;
/** Smallest side of an image stamp after a resize. */
export const MIN_IMAGE_SIDE = 10;

/** Where a click at `point` puts the armed item. A text box starts at the
 *  click (its right edge for right-to-left text); a picture is centred on it.
 *  Both are pushed inside the page. */
export function placementRect(item: ArmedItem, point: { x: number; y: number }, page: PageSize): Rect {
  if (item.kind === 'textbox') {
    const width = Math.min(TEXTBOX_PLACING_WIDTH, page.width);
    const height = TEXTBOX_PLACING_HEIGHT;
    const start = (item.dir ?? 'rtl') === 'rtl' ? point.x - width : point.x;
    return {
      x: clamp(start, 0, page.width - width),
      y: clamp(point.y - height / 2, 0, Math.max(0, page.height - height)),
      width,
      height,
    };
  }
  const { width, height } = defaultStampSize(item.kind, item.ratio);
  return {
    x: clamp(point.x - width / 2, 0, Math.max(0, page.width - width)),
    y: clamp(point.y - height / 2, 0, Math.max(0, page.height - height)),
    width,
    height,
  };
}

/** Moves a box by (dx, dy) from where it was at the press, keeping it on its page. */
export function moveRect(start: Rect, dx: number, dy: number, page: PageSize): { x: number; y: number } {
  return {
    x: clamp(start.x + dx, 0, Math.max(0, page.width - start.width)),
    y: clamp(start.y + dy, 0, Math.max(0, page.height - start.height)),
  };
}

/** Resizes an image stamp from a corner with its ratio locked; the opposite
 *  corner stays put, neither side drops below 10 units unless the page leaves
 *  less room, and the box never leaves the page. */
export function resizeRect(start: Rect, corner: Corner, dx: number, dy: number, ratio: number, page: PageSize): Rect {
  const east = corner === 'ne' || corner === 'se';
  const south = corner === 'sw' || corner === 'se';
  const r = ratio;
  const growth = Math.max(east ? dx : -dx, (south ? dy : -dy) * r);
  const limit = Math.min(
    east ? page.width - start.x : start.x + start.width,
    (south ? page.height - start.y : start.y + start.height) * r,
  );
  const width = clamp(start.width + growth, Math.max(MIN_IMAGE_SIDE, MIN_IMAGE_SIDE * r), limit);
  const height = width / r;
  return {
    x: east ? start.x : start.x + start.width - width,
    y: south ? start.y : start.y + start.height - height,
    width,
    height,
  };
}

/** Width change of a text box from one of its side handles; `start` is the
 *  left edge, `end` the right (the page is always laid out left to right). */
export function resizeTextBoxWidth(
  start: Rect,
  edge: 'start' | 'end',
  dx: number,
  page: PageSize,
): { x: number; width: number } {
  if (edge === 'end') {
    return { x: start.x, width: clamp(start.width + dx, textBoxStyle.minWidth, page.width - start.x) };
  }
  const width = clamp(start.width - dx, textBoxStyle.minWidth, start.x + start.width);
  return { x: start.x + start.width - width, width };
}

/** The field under `point`, the smallest when fields overlap. */
export function fieldAt(fields: readonly Rect[], point: { x: number; y: number }): Rect | null {
  let best: Rect | null = null;
  for (const field of fields) {
    const inside =
      point.x >= field.x && point.x <= field.x + field.width && point.y >= field.y && point.y <= field.y + field.height;
    if (inside && (!best || field.width * field.height < best.width * best.height)) best = field;
  }
  return best;
}

/** A picture of width/height `ratio` as large as fits in `field`, centred. */
export function placementInField(ratio: number, field: Rect): Rect {
  if (!(ratio > 0)) return { ...field };
  const width = Math.min(field.width, field.height * ratio);
  const height = width / ratio;
  return { x: field.x + (field.width - width) / 2, y: field.y + (field.height - height) / 2, width, height };
}
