// PDF work of the reference service: reading a document's text lines with
// their positions, drawing signature pictures and filled-in text, and making
// the demo documents. Positions are in page points of the page as displayed,
// origin at the top-left corner (the client's stamp units).
import { readFileSync } from 'node:fs';
import { PDFDocument, degrees, rgb, type PDFFont, type PDFPage } from '@cantoo/pdf-lib';
import fontkit from '@pdf-lib/fontkit';

// Latin and Hebrew letters; the package is among the machine's dependencies.
const FONT = '/usr/share/fonts/truetype/culmus/SimpleCLM-Medium.ttf';

export interface TextLine {
  page: number;
  text: string;
  /** Runs of the line, each with its own box, in reading order. */
  items: { text: string; x: number; y: number; width: number; height: number }[];
}

export interface Placement {
  page: number;
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface FillText extends Placement {
  text: string;
  size?: number;
  align?: string;
}

export function isPdf(bytes: Uint8Array): boolean {
  return bytes.length >= 5 && Buffer.from(bytes.subarray(0, 5)).toString('latin1') === '%PDF-';
}

/** The text of every page as lines (items sharing a baseline), top to bottom. */
export async function readLines(bytes: Uint8Array): Promise<TextLine[]> {
  const pdfjs = await import('pdfjs-dist/legacy/build/pdf.mjs');
  const task = pdfjs.getDocument({ data: new Uint8Array(bytes), useSystemFonts: false });
  const doc = await task.promise.catch((e: unknown) => {
    throw new UnreadablePdf(e instanceof Error ? e.message : String(e));
  });
  const lines: TextLine[] = [];
  try {
    for (let n = 1; n <= doc.numPages; n++) {
      const page = await doc.getPage(n);
      const viewport = page.getViewport({ scale: 1 });
      const content = await page.getTextContent();
      const rows = new Map<number, TextLine['items']>();
      for (const item of content.items) {
        if (!('str' in item) || !item.str.trim()) continue;
        const [x0, y0] = viewport.convertToViewportPoint(item.transform[4], item.transform[5]);
        const height = Math.hypot(item.transform[2], item.transform[3]) || 10;
        const key = Math.round(y0);
        const row = rows.get(key) ?? [];
        row.push({ text: item.str, x: x0, y: y0 - height, width: item.width, height });
        rows.set(key, row);
      }
      for (const key of [...rows.keys()].sort((a, b) => a - b)) {
        const items = rows.get(key)!.sort((a, b) => a.x - b.x);
        lines.push({ page: n, text: items.map((i) => i.text).join(' '), items });
      }
    }
  } finally {
    await task.destroy();
  }
  return lines;
}

// Page points as displayed (top-left origin) into the page's own space.
function toPdfBox(page: PDFPage, box: Placement) {
  const { width: w, height: h } = page.getSize();
  const rotation = ((page.getRotation().angle % 360) + 360) % 360;
  switch (rotation) {
    case 90:
      return { x: box.y + box.height, y: box.x, width: box.width, height: box.height, rotate: 90 };
    case 180:
      return { x: w - box.x, y: box.y + box.height, width: box.width, height: box.height, rotate: 180 };
    case 270:
      return { x: w - box.y - box.height, y: h - box.x, width: box.width, height: box.height, rotate: 270 };
    default:
      return { x: box.x, y: h - box.y - box.height, width: box.width, height: box.height, rotate: 0 };
  }
}

let measureFont: { layout(text: string): { advanceWidth: number } } | null = null;

/**
 * Where the characters from `start` to `end` of `text` sit along its run, as
 * shares of the run's width, measured with the service's own font: closer
 * than counting characters, since a blank's underscores are wider than most.
 */
export function runShare(text: string, start: number, end: number): [number, number] {
  measureFont ??= fontkit.create(readFileSync(FONT)) as unknown as typeof measureFont;
  const width = (t: string) => measureFont!.layout(t).advanceWidth;
  const whole = width(text);
  if (!(whole > 0)) return [start / (text.length || 1), end / (text.length || 1)];
  return [width(text.slice(0, start)) / whole, width(text.slice(0, end)) / whole];
}

export class PlacementError extends Error {}
/** The stored or uploaded file is not a PDF that can be opened. */
export class UnreadablePdf extends Error {}

async function loadPdf(bytes: Uint8Array): Promise<PDFDocument> {
  try {
    return await PDFDocument.load(bytes, { updateMetadata: false });
  } catch (e) {
    throw new UnreadablePdf(e instanceof Error ? e.message : String(e));
  }
}

/** Throws UnreadablePdf unless the bytes open as a PDF with pages. */
export async function checkPdf(bytes: Uint8Array): Promise<void> {
  const doc = await loadPdf(bytes);
  let pages = 0;
  try {
    pages = doc.getPageCount();
  } catch {
    // No catalog or page tree: nothing to show or sign.
  }
  if (pages === 0) throw new UnreadablePdf('no pages');
}

function pageOf(doc: PDFDocument, box: Placement): PDFPage {
  if (!Number.isInteger(box.page) || box.page < 1 || box.page > doc.getPageCount())
    throw new PlacementError(`There is no page ${box.page}`);
  for (const v of [box.x, box.y, box.width, box.height])
    if (typeof v !== 'number' || !Number.isFinite(v)) throw new PlacementError('A placement needs numbers');
  if (box.width <= 0 || box.height <= 0) throw new PlacementError('A placement needs a size');
  return doc.getPage(box.page - 1);
}

/** Draws a PNG at each placement and answers the new file. */
export async function drawSignature(bytes: Uint8Array, png: Uint8Array, placements: Placement[]): Promise<Uint8Array> {
  const doc = await loadPdf(bytes);
  const image = await doc.embedPng(png);
  for (const box of placements) {
    const page = pageOf(doc, box);
    const b = toPdfBox(page, box);
    page.drawImage(image, { x: b.x, y: b.y, width: b.width, height: b.height, rotate: degrees(b.rotate) });
  }
  doc.setModificationDate(new Date());
  return doc.save();
}

async function embedFont(doc: PDFDocument): Promise<PDFFont> {
  doc.registerFontkit(fontkit);
  return doc.embedFont(readFileSync(FONT), { subset: false });
}

/** Writes each fill's text into its box and answers the new file. */
export async function drawFills(bytes: Uint8Array, fills: FillText[]): Promise<Uint8Array> {
  const doc = await loadPdf(bytes);
  const font = await embedFont(doc);
  for (const fill of fills) {
    const page = pageOf(doc, fill);
    const size = typeof fill.size === 'number' && fill.size > 0 ? fill.size : Math.min(12, fill.height * 0.8);
    const width = font.widthOfTextAtSize(fill.text, size);
    const left =
      fill.align === 'left' ? fill.x : fill.align === 'right' ? fill.x + fill.width - width : fill.x + (fill.width - width) / 2;
    // The baseline sits a little above the box's bottom, centred for the size.
    const pad = (fill.height - size) / 2 + size * 0.2;
    const b = toPdfBox(page, { ...fill, x: left, y: fill.y + fill.height - pad, width: Math.max(width, 1), height: 0 });
    page.drawText(fill.text, { x: b.x, y: b.y, size, font, color: rgb(0.06, 0.09, 0.35), rotate: degrees(b.rotate) });
  }
  doc.setModificationDate(new Date());
  return doc.save();
}

/** A simple document: a title and paragraphs, wrapped on A4 pages. */
export async function makeTextPdf(title: string, paragraphs: string[]): Promise<Uint8Array> {
  const doc = await PDFDocument.create();
  doc.setProducer('Quillo cloud (reference)');
  doc.setTitle(title);
  const font = await embedFont(doc);
  const [W, H] = [595.28, 841.89];
  const margin = 64;
  let page = doc.addPage([W, H]);
  let y = H - margin;
  page.drawText(title, { x: margin, y: y - 20, size: 20, font });
  y -= 56;
  for (const paragraph of paragraphs) {
    const words = paragraph.split(' ');
    let line = '';
    const flush = () => {
      if (y < margin + 20) {
        page = doc.addPage([W, H]);
        y = H - margin;
      }
      page.drawText(line, { x: margin, y, size: 12, font });
      y -= 20;
      line = '';
    };
    for (const word of words) {
      const next = line ? `${line} ${word}` : word;
      if (font.widthOfTextAtSize(next, 12) > W - 2 * margin && line) {
        flush();
        line = word;
      } else line = next;
    }
    if (line) flush();
    y -= 12;
  }
  return doc.save();
}
