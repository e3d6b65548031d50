import { AnnotationMode, getDocument, PDFWorker, type PDFDocumentProxy } from 'pdfjs-dist';
import type { LocalizedText } from '@/foundation/i18n';
import type { PageSize } from './types';

/** A PDF needs a password (`incorrect` false) or the given one was rejected. */
export class PdfPasswordError extends Error {
  readonly incorrect: boolean;
  constructor(incorrect: boolean) {
    super(incorrect ? 'incorrect password' : 'password required');
    this.name = 'PdfPasswordError';
    this.incorrect = incorrect;
  }
}

/** How pages are painted: every annotation, form fields included, drawn from
 *  the file's own appearances into the page's canvas, as other viewers show
 *  it. The interface edits no form fields, so there is no form layer above. */
export const PAGE_RENDERING = { annotationMode: AnnotationMode.ENABLE } as const;

// PDF.js's PasswordResponses.INCORRECT_PASSWORD.
const INCORRECT_PASSWORD = 2;

// Data files PDF.js fetches on demand; served from the interface's own files.
// Fonts are drawn from their parsed outlines, never compiled with eval: the
// content policy forbids eval, and a document's bytes must never become code.
const DATA_OPTIONS = {
  isEvalSupported: false,
  cMapUrl: '/pdfjs/cmaps/',
  cMapPacked: true,
  standardFontDataUrl: '/pdfjs/standard_fonts/',
  wasmUrl: '/pdfjs/wasm/',
  iccUrl: '/pdfjs/iccs/',
};

// A worker started ahead of time: loading and compiling PDF.js's worker takes
// a good part of the wait for a first page, so the next document finds one
// ready. Each document still gets a worker of its own, ended with it, so a
// file that keeps its worker busy never holds up the next one.
let spareWorker: PDFWorker | null = null;
const ownWorkers = new WeakMap<PDFDocumentProxy, PDFWorker>();

/** Starts a worker for the next document to open, when the page is idle. */
export function prepareNextPdfWorker(): void {
  const start = () => {
    spareWorker ??= new PDFWorker();
  };
  if (typeof requestIdleCallback === 'function') requestIdleCallback(start, { timeout: 2000 });
  else setTimeout(start, 0);
}

/** Parses PDF bytes. PDF.js takes ownership of (and detaches) the buffer it is
 *  given, so it always gets a copy: the caller's bytes stay intact. */
export async function loadPdf(bytes: Uint8Array, password?: string): Promise<PDFDocumentProxy> {
  const worker = spareWorker;
  spareWorker = null;
  const task = getDocument({
    data: bytes.slice(),
    ...(password !== undefined ? { password } : {}),
    ...(worker ? { worker } : {}),
    ...DATA_OPTIONS,
  });
  try {
    const pdf = await task.promise;
    if (worker) {
      ownWorkers.set(pdf, worker);
      prepareNextPdfWorker();
    }
    return pdf;
  } catch (error) {
    if (worker) {
      task.destroy().finally(() => worker.destroy());
      prepareNextPdfWorker();
    }
    if ((error as { name?: string } | null)?.name === 'PasswordException') {
      throw new PdfPasswordError((error as { code?: number }).code === INCORRECT_PASSWORD);
    }
    throw error;
  }
}

/** Frees the document in the worker, and the worker when it was the
 *  document's own. Failures are of no interest. */
export function releasePdf(pdf: PDFDocumentProxy | null | undefined): void {
  if (!pdf) return;
  const worker = ownWorkers.get(pdf);
  ownWorkers.delete(pdf);
  try {
    pdf.loadingTask
      .destroy()
      .catch(() => {})
      .finally(() => worker?.destroy());
  } catch {
    worker?.destroy();
  }
}

// Pages are requested in groups so thousands of pages never flood the worker.
export const SIZE_GROUP = 16;

/** The size of every page at scale 1 with the page's own rotation applied.
 *  `into` may hold sizes known already (reading starts at page `from`);
 *  `progress` is called after every group with the pages read so far and
 *  stops the reading by answering false. */
export async function readPageSizes(
  pdf: Pick<PDFDocumentProxy, 'numPages' | 'getPage'>,
  progress?: (sizes: PageSize[], upTo: number) => boolean | void,
  from = 1,
  into?: PageSize[],
): Promise<PageSize[]> {
  const sizes: PageSize[] = into ?? new Array(pdf.numPages);
  for (let first = from; first <= pdf.numPages; first += SIZE_GROUP) {
    const last = Math.min(pdf.numPages, first + SIZE_GROUP - 1);
    const group: Promise<void>[] = [];
    for (let n = first; n <= last; n++) {
      group.push(
        pdf.getPage(n).then((page) => {
          const { width, height } = page.getViewport({ scale: 1 });
          sizes[n - 1] = { width, height };
        }),
      );
    }
    await Promise.all(group);
    if (progress?.(sizes, last) === false) break;
  }
  return sizes;
}

/** A second parse of the document, only for reading page sizes and released
 *  once they are read: PDF.js keeps every page object it hands out for as long
 *  as its document lives, so reading every size through the shown document
 *  would keep one object per page. Its own worker also leaves the shown
 *  document's worker free to draw. Null when the copy cannot be parsed. */
export async function openSizeReader(bytes: Uint8Array, password?: string): Promise<PDFDocumentProxy | null> {
  return loadPdf(bytes, password).catch(() => null);
}

export function describeOpenError(error: unknown): LocalizedText {
  if ((error as { name?: string } | null)?.name === 'InvalidPDFException') {
    return { he: 'הקובץ פגום או שאינו קובץ PDF', en: 'The file is damaged or not a PDF' };
  }
  return { he: 'לא ניתן לפתוח את הקובץ', en: "The file couldn't be opened" };
}

interface LinkData {
  subtype?: string;
  hasAppearance?: boolean;
  annotationFlags?: number;
  rect?: number[];
  color?: ArrayLike<number> | null;
  borderStyle?: { width: number; style: number; dashArray?: number[] };
}

interface ViewportLike {
  scale: number;
  convertToViewportPoint(x: number, y: number): number[];
}

// PDF.js's AnnotationBorderStyleType.
const DASHED = 2;
const UNDERLINE = 5;
// Annotation flags Hidden and NoView.
const NOT_SHOWN = (1 << 1) | (1 << 5);

/** Draws the borders of the page's links into a rendered canvas. A link has
 *  no appearance of its own: other viewers draw its border from /Border and
 *  /C, while PDF.js leaves that to an HTML layer the interface does not use. */
export async function paintLinkBorders(
  page: { getAnnotations(options: { intent: 'display' }): Promise<unknown[]> },
  canvas: HTMLCanvasElement,
  viewport: ViewportLike,
): Promise<void> {
  const links = ((await page.getAnnotations({ intent: 'display' })) as LinkData[]).filter(
    (a) =>
      a.subtype === 'Link' &&
      !a.hasAppearance &&
      !((a.annotationFlags ?? 0) & NOT_SHOWN) &&
      a.color &&
      a.color.length === 3 &&
      a.rect?.length === 4 &&
      (a.borderStyle?.width ?? 0) > 0,
  );
  if (links.length === 0) return;
  const ctx = canvas.getContext('2d');
  if (!ctx) return;
  for (const link of links) {
    const [x0, y0, x1, y1] = link.rect!;
    const { width, style, dashArray } = link.borderStyle!;
    const corners = [
      viewport.convertToViewportPoint(x0, y0),
      viewport.convertToViewportPoint(x1, y1),
    ];
    // Pages turn by quarter turns only, so the border stays upright on the
    // canvas. Its edges are put on whole pixels, as other renderers do, so a
    // thin border is a crisp line and not a faint blur across two rows.
    const left = Math.round(Math.min(corners[0][0], corners[1][0]));
    const right = Math.round(Math.max(corners[0][0], corners[1][0]));
    const top = Math.round(Math.min(corners[0][1], corners[1][1]));
    const bottom = Math.round(Math.max(corners[0][1], corners[1][1]));
    const line = Math.max(1, Math.round(width * viewport.scale));
    const h = line / 2;
    // The sides, drawn inside the rectangle: top, right, bottom, left.
    const sides: [number, number, number, number][] = [
      [left, top + h, right, top + h],
      [right - h, top, right - h, bottom],
      [right, bottom - h, left, bottom - h],
      [left + h, bottom, left + h, top],
    ];
    let drawn = sides;
    if (style === UNDERLINE) {
      // The side where the link's own lower edge landed.
      const [ux, uy] = viewport.convertToViewportPoint((x0 + x1) / 2, Math.min(y0, y1));
      const distance = ([ax, ay, bx, by]: [number, number, number, number]) =>
        Math.hypot((ax + bx) / 2 - ux, (ay + by) / 2 - uy);
      drawn = [sides.reduce((best, side) => (distance(side) < distance(best) ? side : best))];
    }
    ctx.save();
    ctx.strokeStyle = `rgb(${link.color![0]}, ${link.color![1]}, ${link.color![2]})`;
    ctx.lineWidth = line;
    ctx.lineCap = 'butt';
    if (style === DASHED) ctx.setLineDash((dashArray ?? [3]).map((d) => d * viewport.scale));
    ctx.beginPath();
    for (const [ax, ay, bx, by] of drawn) {
      ctx.moveTo(ax, ay);
      ctx.lineTo(bx, by);
    }
    ctx.stroke();
    ctx.restore();
  }
}
