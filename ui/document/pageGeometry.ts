// Where stamps go in a page's own space, worked out from the page dictionaries
// of the pdf-lib document being written, exactly as PDF.js works out its
// viewport at scale 1: the crop box within the media box (each inherited from
// the page tree), the rotation (inherited, whole quarter turns) and the
// page's UserUnit. Asking PDF.js page by page instead costs a walk of the
// page tree per page, which grows faster than the page count.
import { PDFArray, PDFDict, PDFName, PDFNumber, type PDFPage } from '@cantoo/pdf-lib';

export interface PageViewportLike {
  rotation: number;
  convertToPdfPoint(x: number, y: number): number[];
}

type Rect = [number, number, number, number];

const LETTER: Rect = [0, 0, 612, 792];
const PARENT = PDFName.of('Parent');

/** The nearest value of `key` up the page tree; `null` where it is present
 *  but does not resolve, `undefined` where no node has it. */
function inherited(page: PDFDict, key: PDFName): unknown {
  const seen = new Set<PDFDict>();
  for (let node: unknown = page; node instanceof PDFDict && !seen.has(node); node = node.lookup(PARENT)) {
    seen.add(node);
    if (node.has(key)) return node.lookup(key) ?? null;
  }
  return undefined;
}

/** A box of four numbers, normalised, with an area; null otherwise. */
function boundingBox(page: PDFDict, name: string): Rect | null {
  const value = inherited(page, PDFName.of(name));
  if (!(value instanceof PDFArray) || value.size() !== 4) return null;
  const numbers: number[] = [];
  for (let i = 0; i < 4; i++) {
    const n = value.lookup(i);
    if (!(n instanceof PDFNumber)) return null;
    numbers.push(n.asNumber());
  }
  const [x0, y0, x1, y1] = numbers;
  const box: Rect = [Math.min(x0, x1), Math.min(y0, y1), Math.max(x0, x1), Math.max(y0, y1)];
  return box[2] - box[0] > 0 && box[3] - box[1] > 0 ? box : null;
}

function intersect(a: Rect, b: Rect): Rect | null {
  const xLow = Math.max(Math.min(a[0], a[2]), Math.min(b[0], b[2]));
  const xHigh = Math.min(Math.max(a[0], a[2]), Math.max(b[0], b[2]));
  if (xLow > xHigh) return null;
  const yLow = Math.max(Math.min(a[1], a[3]), Math.min(b[1], b[3]));
  const yHigh = Math.min(Math.max(a[1], a[3]), Math.max(b[1], b[3]));
  return yLow > yHigh ? null : [xLow, yLow, xHigh, yHigh];
}

/** The visible box: the crop box within the media box, as PDF.js takes it. */
function visibleBox(page: PDFDict): Rect {
  const media = boundingBox(page, 'MediaBox') ?? LETTER;
  const crop = boundingBox(page, 'CropBox');
  if (crop && crop.some((v, i) => v !== media[i])) {
    const box = intersect(crop, media);
    if (box && box[2] - box[0] > 0 && box[3] - box[1] > 0) return box;
  }
  return media;
}

function rotationOf(page: PDFDict): number {
  const value = inherited(page, PDFName.of('Rotate'));
  const rotate = value instanceof PDFNumber ? value.asNumber() : 0;
  if (rotate % 90 !== 0) return 0;
  if (rotate >= 360) return rotate % 360;
  if (rotate < 0) return ((rotate % 360) + 360) % 360;
  return rotate;
}

function userUnitOf(page: PDFDict): number {
  const value = page.lookup(PDFName.of('UserUnit'));
  return value instanceof PDFNumber && value.asNumber() > 0 ? value.asNumber() : 1;
}

/** PDF.js's viewport at scale 1, the same arithmetic in the same order, so
 *  the points it converts are the very numbers PDF.js would give. */
function viewport(viewBox: Rect, userUnit: number, rotation: number): PageViewportLike {
  const scale = userUnit;
  const centerX = (viewBox[2] + viewBox[0]) / 2;
  const centerY = (viewBox[3] + viewBox[1]) / 2;
  const [a, b, c, d] = rotation === 180 ? [-1, 0, 0, 1] : rotation === 90 ? [0, 1, 1, 0] : rotation === 270 ? [0, -1, -1, 0] : [1, 0, 0, -1];
  const offsetX = a === 0 ? Math.abs(centerY - viewBox[1]) * scale : Math.abs(centerX - viewBox[0]) * scale;
  const offsetY = a === 0 ? Math.abs(centerX - viewBox[0]) * scale : Math.abs(centerY - viewBox[1]) * scale;
  const m = [
    a * scale,
    b * scale,
    c * scale,
    d * scale,
    offsetX - a * scale * centerX - c * scale * centerY,
    offsetY - b * scale * centerX - d * scale * centerY,
  ];
  return {
    rotation,
    convertToPdfPoint(x, y) {
      const det = m[0] * m[3] - m[1] * m[2];
      return [(x * m[3] - y * m[2] + m[2] * m[5] - m[4] * m[3]) / det, (-x * m[1] + y * m[0] + m[4] * m[1] - m[5] * m[0]) / det];
    },
  };
}

/** The viewport at scale 1 of each numbered page (1-based) of `pages`. */
export function pageViewports(pages: readonly PDFPage[], numbers: Iterable<number>): Map<number, PageViewportLike> {
  const out = new Map<number, PageViewportLike>();
  for (const n of numbers) {
    const page = pages[n - 1];
    if (!page) continue;
    const node = page.node;
    out.set(n, viewport(visibleBox(node), userUnitOf(node), rotationOf(node)));
  }
  return out;
}
