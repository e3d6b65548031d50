// One-page PDFs whose lines are drawn glyph by glyph, for reading-order tests.
// A line is given as typed; its picture comes from the bidirectional rules
// (what a layout engine draws), and the content stream then places the glyphs
// the way a producer does: in visual order from left to right, marks before
// the letter they sit on (LibreOffice), or in typed order from right to left,
// marks after their letter (the reverse storage of some producers). Positions
// go through TJ adjustments, so PDF.js sees the same pen moves as in real
// files. The font is not embedded: text extraction reads only the widths and
// the ToUnicode map, which is where a ligature glyph maps to several letters.
import { Bidi, bidiClass, mirrorOf, reorder, resolveLevels } from '../bidi';

export type GlyphOrder = 'visual' | 'reverse';

export interface DrawnLine {
  /** The line as typed. */
  text: string;
  /** Paragraph direction the line is laid out in. */
  dir: 'rtl' | 'ltr';
}

export interface DrawOptions {
  order: GlyphOrder;
  /** Letter pairs drawn as one ligature glyph (ToUnicode: the pair as typed). */
  ligatures?: readonly string[];
  /** Advance the font gives a vowel point, in ems; producers that use such
   *  fonts move the pen back with a TJ adjustment. */
  markAdvance?: number;
  /** Vowel points drawn after the line, each at its own position in a
   *  marked span (as LibreOffice does for points it cannot place in the run). */
  marksApart?: boolean;
}

const SIZE = 12;
const MARK = /\p{M}/u;

/** Advance widths in thousandths of an em. */
function advance(text: string): number {
  const first = text.codePointAt(0) as number;
  if (text === ' ') return 260;
  if (MARK.test(text)) return 0;
  if ('ויןׁ׳״.,:;!|/1'.includes(text)) return 320;
  if (text.length > 1) return 640;
  if (first >= 0x590) return 560;
  return 520;
}

interface Cluster {
  /** Base letter (or ligature) text. */
  base: string;
  marks: string[];
  cls: Bidi;
}

/** Typed text → glyph clusters (letter with its marks; ligature pairs as one). */
function clusters(text: string, ligatures: readonly string[]): Cluster[] {
  const out: Cluster[] = [];
  const chars = Array.from(text);
  for (let i = 0; i < chars.length; i++) {
    const ch = chars[i];
    const last = out[out.length - 1];
    if (MARK.test(ch) && last) {
      last.marks.push(ch);
      continue;
    }
    const pair = ch + (chars[i + 1] ?? '');
    if (ligatures.includes(pair)) {
      out.push({ base: pair, marks: [], cls: bidiClass(ch.codePointAt(0) as number) });
      i++;
      continue;
    }
    out.push({ base: ch, marks: [], cls: bidiClass(ch.codePointAt(0) as number) });
  }
  return out;
}

interface Glyph {
  text: string;
  width: number;
  /** Pen position in points from the line's start. */
  x: number;
}

/** The line's glyphs in content-stream order, placed as drawn. */
function placeGlyphs(line: DrawnLine, options: DrawOptions): Glyph[] {
  const typed = clusters(line.text, options.ligatures ?? []);
  const levels = resolveLevels(
    typed.map((c) => c.cls),
    line.dir === 'rtl' ? 1 : 0,
  );
  const levelOf = new Map(typed.map((c, i) => [c, levels[i]]));
  const drawn = reorder(typed, levels);
  const markWidth = (options.markAdvance ?? 0) * 1000;
  let x = 0;
  const placed = drawn.map((c) => {
    const mirrored = levelOf.get(c)! & 1 ? (mirrorOf(c.base) ?? c.base) : c.base;
    const w = (advance(mirrored) * SIZE) / 1000;
    const at = x;
    x += w;
    // A holam on a vav sits at its top left corner; other points over the middle.
    const marks = c.marks.map((m) => ({
      text: m,
      width: markWidth,
      x: m === '\u05B9' && c.base === 'ו' ? at - 0.05 * SIZE : at + w / 2,
    }));
    return { base: { text: mirrored, width: advance(mirrored), x: at }, marks };
  });
  if (options.order === 'visual') return placed.flatMap((p) => [...p.marks, p.base]);
  return placed.reverse().flatMap((p) => [p.base, ...p.marks]);
}

function hex(code: number): string {
  return code.toString(16).padStart(2, '0').toUpperCase();
}

function utf16Hex(text: string): string {
  let out = '';
  for (let i = 0; i < text.length; i++) out += text.charCodeAt(i).toString(16).padStart(4, '0').toUpperCase();
  return out;
}

/** A one-page PDF with the lines drawn from the top down. */
export function drawnTextPdf(lines: readonly DrawnLine[], options: DrawOptions): Uint8Array {
  const codes = new Map<string, { code: number; width: number }>();
  const codeOf = (g: Glyph) => {
    const key = `${g.text}\u0000${g.width}`;
    let entry = codes.get(key);
    if (!entry) {
      entry = { code: codes.size + 1, width: g.width };
      codes.set(key, entry);
    }
    return entry.code;
  };
  let content = '';
  lines.forEach((line, n) => {
    const glyphs = placeGlyphs(line, options);
    const y = 760 - n * 24;
    const left = 60;
    const apart = options.marksApart ? glyphs.filter((g) => MARK.test(g.text)) : [];
    content += `BT /F1 ${SIZE} Tf ${left} ${y} Td [`;
    let pen = 0;
    for (const g of glyphs) {
      if (apart.includes(g)) continue;
      const shift = g.x - pen;
      if (Math.abs(shift) > 1e-6) content += ` ${(-shift * 1000) / SIZE}`;
      content += ` <${hex(codeOf(g))}>`;
      pen = g.x + (g.width * SIZE) / 1000;
    }
    content += ' ] TJ ET\n';
    for (const g of apart) content += `/Span << >> BDC BT /F1 ${SIZE} Tf 1 0 0 1 ${left + g.x} ${y} Tm <${hex(codeOf(g))}> Tj ET EMC\n`;
  });
  if (codes.size > 255) throw new Error('too many glyphs for a one-byte font');

  const entries = [...codes.entries()];
  const widths = Array.from({ length: codes.size }, (_, i) => entries[i][1].width);
  const cmap =
    '/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n' +
    '/CMapName /Drawn def /CMapType 2 def\n1 begincodespacerange <00> <FF> endcodespacerange\n' +
    `${entries.length} beginbfchar\n` +
    entries.map(([key, { code }]) => `<${hex(code)}> <${utf16Hex(key.split('\u0000')[0])}>`).join('\n') +
    '\nendbfchar\nendcmap CMapName currentdict /CMap defineresource pop end end\n';

  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>',
    stream(content),
    `<< /Type /Font /Subtype /TrueType /BaseFont /Drawn /FirstChar 1 /LastChar ${codes.size} /Widths [${widths.join(' ')}] /FontDescriptor 6 0 R /ToUnicode 7 0 R >>`,
    '<< /Type /FontDescriptor /FontName /Drawn /Flags 4 /FontBBox [0 -200 1000 800] /ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 >>',
    stream(cmap),
  ];
  let pdf = '%PDF-1.7\n';
  const offsets: number[] = [];
  objects.forEach((body, i) => {
    offsets.push(pdf.length);
    pdf += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = pdf.length;
  pdf += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const o of offsets) pdf += `${String(o).padStart(10, '0')} 00000 n \n`;
  pdf += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return new TextEncoder().encode(pdf);
}

function stream(body: string): string {
  return `<< /Length ${body.length} >>\nstream\n${body}endstream`;
}
