// Text box stamps: the look shared by the on-page editor and the saved image,
// direction detection, and the saved image drawn with the editor's own lines.
import type { TextDir } from '@/document/types';
import { loadFontFor } from '@/foundation/fonts';

/** Face, line height and inner margin of a text box. The editor on the page
 *  and `rasterizeTextBox` both use these, so saved text wraps as it was seen. */
export const textBoxStyle = {
  family: "'Heebo Variable', 'Heebo', sans-serif",
  weight: 400,
  /** Line height as a multiple of the font size. */
  line: 1.35,
  /** Inner margin on all four sides, page units. */
  pad: 3,
  /** Narrowest text box, page units. */
  minWidth: 40,
} as const;

// Latin letters (with Latin-1 Supplement and Latin Extended-A/B), Hebrew, Arabic.
const STRONG = /[A-Za-z\u00C0-\u024F\u0590-\u05FF\u0600-\u06FF]/;
const LATIN = /[A-Za-z\u00C0-\u024F]/;

/** The direction of the first strong letter of `text`; `fallback` when there is none. */
export function detectTextDirection(text: string, fallback: TextDir): TextDir {
  const first = STRONG.exec(text);
  if (!first) return fallback;
  return LATIN.test(first[0]) ? 'ltr' : 'rtl';
}

/** The text's look in a text box drawn at `scale` CSS pixels per page unit.
 *  The editor on the page wears it, and so does the element whose layout
 *  gives the saved copy its lines: both wrap by the engine's own rules. */
export function textBoxTextStyle(fontSize: number, scale: number) {
  return {
    boxSizing: 'border-box',
    padding: `${textBoxStyle.pad * scale}px`,
    fontFamily: textBoxStyle.family,
    fontWeight: String(textBoxStyle.weight),
    fontStyle: 'normal',
    fontVariant: 'normal',
    fontKerning: 'normal',
    fontSize: `${fontSize * scale}px`,
    lineHeight: String(textBoxStyle.line),
    letterSpacing: 'normal',
    wordSpacing: 'normal',
    textIndent: '0px',
    textTransform: 'none',
    // Long words overflow, never broken; white space and line feeds kept.
    whiteSpace: 'pre-wrap',
    overflowWrap: 'normal',
    wordBreak: 'normal',
  } as const;
}

// The zoom the editor lays text boxes out at, in CSS pixels per page unit.
// An engine's text widths do not scale exactly (glyph advances are rounded
// at some sizes), so the saved lines are measured at this very zoom; the
// viewer keeps it current.
let editorScale = 1;

export function setEditorScale(scale: number): void {
  if (Number.isFinite(scale) && scale > 0) editorScale = scale;
}

/** The lines of a text box as the editor lays them out in the running
 *  engine, at `scale` CSS pixels per page unit: the text is laid out in a
 *  hidden element styled like the editor, and each character goes to the
 *  line its box sits on. Line feeds always break; an empty paragraph is an
 *  empty line; white space hanging at a wrapped line's end is dropped. */
export function layoutTextLines(
  text: string,
  box: { width: number; fontSize: number; dir: TextDir },
  scale: number,
): string[] {
  const probe = document.createElement('div');
  probe.dir = box.dir;
  probe.setAttribute('aria-hidden', 'true');
  Object.assign(probe.style, textBoxTextStyle(box.fontSize, scale), {
    position: 'fixed',
    left: '0px',
    top: '0px',
    width: `${box.width * scale}px`,
    visibility: 'hidden',
    pointerEvents: 'none',
    contain: 'layout style',
  });
  document.body.append(probe);
  const lineHeight = box.fontSize * textBoxStyle.line * scale;
  const lines: string[] = [];
  try {
    for (const paragraph of text.split('\n')) {
      if (paragraph === '') {
        lines.push('');
        continue;
      }
      const node = document.createTextNode(paragraph);
      probe.replaceChildren(node);
      const top = probe.getBoundingClientRect().top + textBoxStyle.pad * scale;
      const range = document.createRange();
      const rows: string[] = [''];
      let row = 0;
      for (let i = 0; i < paragraph.length; ) {
        const end = i + ((paragraph.codePointAt(i) ?? 0) > 0xffff ? 2 : 1);
        range.setStart(node, i);
        range.setEnd(node, end);
        const rect = glyphRect(range.getClientRects());
        // Logical order never goes back a line; a character without a box
        // (none is expected) stays on the line before it.
        if (rect) row = Math.max(row, Math.floor((rect.top + rect.height / 2 - top) / lineHeight));
        while (rows.length <= row) rows.push('');
        rows[row] += paragraph.slice(i, end);
        i = end;
      }
      rows.forEach((line, i) => lines.push(i < rows.length - 1 ? line.trimEnd() : line));
    }
  } finally {
    probe.remove();
  }
  return lines;
}

/** The box of a one-character range's glyph. WebKit adds an empty box at
 *  the boundary before the character (the end of the previous line, for the
 *  first character of a line): the widest box is the glyph's. */
function glyphRect(rects: DOMRectList): DOMRect | undefined {
  let best: DOMRect | undefined;
  for (const rect of rects) if (!best || rect.width >= best.width) best = rect;
  return best;
}

export interface TextBoxRaster {
  /** PNG data URL spanning the box's full width. */
  image: string;
  /** The lines drawn, top to bottom. */
  lines: string[];
  /** Height of the image in page units. */
  height: number;
}

/** Pixels per page unit of the saved text image. */
const RASTER_SCALE = 4;

/** Draws a text box with the lines the editor shows, at four times page resolution. */
export async function rasterizeTextBox(box: {
  text: string;
  width: number;
  fontSize: number;
  dir: TextDir;
  color: string;
}): Promise<TextBoxRaster> {
  const size = box.fontSize * RASTER_SCALE;
  const font = `${textBoxStyle.weight} ${size}px ${textBoxStyle.family}`;
  await loadFontFor(font, box.text || 'א');

  const pad = textBoxStyle.pad * RASTER_SCALE;
  const lineHeight = box.fontSize * textBoxStyle.line * RASTER_SCALE;
  const lines = layoutTextLines(box.text, box, editorScale);
  const canvas = document.createElement('canvas');
  canvas.width = Math.max(1, Math.round(box.width * RASTER_SCALE));
  canvas.height = Math.max(1, Math.round(lines.length * lineHeight + 2 * pad));
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('canvas');
  ctx.font = font;
  ctx.fillStyle = box.color;
  ctx.textBaseline = 'middle';
  ctx.direction = box.dir;
  ctx.textAlign = box.dir === 'rtl' ? 'right' : 'left';
  const x = box.dir === 'rtl' ? canvas.width - pad : pad;
  lines.forEach((line, i) => {
    ctx.fillText(line, x, pad + i * lineHeight + lineHeight / 2);
  });
  return { image: canvas.toDataURL('image/png'), lines, height: canvas.height / RASTER_SCALE };
}
