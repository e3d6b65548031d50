// Text box stamps: the look shared by the on-page editor and the saved image,
// direction detection and the word wrap both of them use.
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

// White space that breaks a line; no-break spaces glue their neighbours.
const BREAKING_SPACE = /([^\S\u00A0\u2007\u202F]+)/;
// A line may also break after a run of hyphens or dashes (hyphen-minus,
// hyphen, en and em dash, maqaf) or a zero-width space, as the editor's
// text area does; never before one.
const BREAK_AFTER = /(?<=[-\u2010\u2013\u2014\u05BE\u200B])(?=[^-\u2010\u2013\u2014\u05BE\u200B])/;

/** Greedy word wrap with the editor's break opportunities. Line feeds always
 *  break; a word wider than `maxWidth` stays whole on its own line and overflows. */
export function wrapTextLines(
  ctx: Pick<CanvasRenderingContext2D, 'measureText'>,
  text: string,
  maxWidth: number,
): string[] {
  const lines: string[] = [];
  for (const piece of text.split('\n')) {
    // Words (cut after their dashes) and the white space between them,
    // white space kept as tokens.
    const tokens = piece
      .split(BREAKING_SPACE)
      .flatMap((t) => (BREAKING_SPACE.test(t) ? [t] : t.split(BREAK_AFTER)))
      .filter((t) => t !== '');
    let current = '';
    for (const token of tokens) {
      const candidate = current + token;
      if (current !== '' && ctx.measureText(candidate.trimEnd()).width > maxWidth) {
        lines.push(current.trimEnd());
        current = token.trimStart();
      } else {
        current = candidate;
      }
    }
    lines.push(current);
  }
  return lines;
}

export interface TextBoxRaster {
  /** PNG data URL spanning the box's full width. */
  image: string;
  /** Height of the image in page units. */
  height: number;
}

/** Pixels per page unit of the saved text image. */
const RASTER_SCALE = 4;

/** Draws a text box the way the editor shows it, at four times page resolution. */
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
  const canvas = document.createElement('canvas');
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('canvas');
  ctx.font = font;
  const lines = wrapTextLines(ctx, box.text, box.width * RASTER_SCALE - 2 * pad);

  canvas.width = Math.max(1, Math.round(box.width * RASTER_SCALE));
  canvas.height = Math.max(1, Math.round(lines.length * lineHeight + 2 * pad));
  // Resizing the canvas reset the context's state.
  ctx.font = font;
  ctx.fillStyle = box.color;
  ctx.textBaseline = 'middle';
  ctx.direction = box.dir;
  ctx.textAlign = box.dir === 'rtl' ? 'right' : 'left';
  const x = box.dir === 'rtl' ? canvas.width - pad : pad;
  lines.forEach((line, i) => {
    ctx.fillText(line, x, pad + i * lineHeight + lineHeight / 2);
  });
  return { image: canvas.toDataURL('image/png'), height: canvas.height / RASTER_SCALE };
}
