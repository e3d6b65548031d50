// Image routines that turn drawings, typed names, photographs and text into
// the PNG images that stamps carry. Pure canvas work: no stores, no interface.
import { loadImage } from '@/foundation/helpers';
import { loadFontFor } from '@/foundation/fonts';
import { checkReceivedPng } from './pngHeader';


/** A PNG data URL and its width divided by its height. */
export interface StampImage {
  image: string;
  ratio: number;
}

/** One face of a typed-signature style: a family that holds the letters of one script. */
export interface SignatureFace {
  family: string;
  weight: number;
}

export interface SignatureFont {
  id: 'hand' | 'script' | 'marker';
  latin: SignatureFace;
  hebrew: SignatureFace;
}

/** The typed-signature styles, in the order the dialog lists them. Each pairs
 *  a Latin hand with a Hebrew one of like character. */
export const signatureFonts: readonly SignatureFont[] = [
  { id: 'hand', latin: { family: 'Caveat', weight: 500 }, hebrew: { family: 'Playpen Sans Hebrew', weight: 400 } },
  { id: 'script', latin: { family: 'Great Vibes', weight: 400 }, hebrew: { family: 'Noto Rashi Hebrew', weight: 500 } },
  { id: 'marker', latin: { family: 'Homemade Apple', weight: 400 }, hebrew: { family: 'Amatic SC', weight: 700 } },
];

const HEBREW_LETTER = /[\u0590-\u05FF]/;

export const hasHebrew = (text: string): boolean => HEBREW_LETTER.test(text);

/** The font a style writes `text` in. Each letter takes the face of its
 *  script; a text with a Hebrew letter puts the Hebrew face first, so its
 *  digits and punctuation are in the Hebrew hand too. The dialog's tiles and
 *  the raster both use this, so the picture is the one the tile shows. */
export function signatureStyleFor(font: SignatureFont, text: string): { label: string; family: string; weight: number } {
  const [first, second] = hasHebrew(text) ? [font.hebrew, font.latin] : [font.latin, font.hebrew];
  return { label: first.family, family: `'${first.family}', '${second.family}', cursive`, weight: first.weight };
}

/** Alpha above this (of 255) counts as ink. */
const INK_ALPHA = 8;

function newCanvas(width: number, height: number): HTMLCanvasElement {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  return canvas;
}

function readContext(canvas: HTMLCanvasElement): CanvasRenderingContext2D | null {
  return canvas.getContext('2d', { willReadFrequently: true });
}

/** A copy of `canvas` cropped to its ink plus `margin` pixels (clamped to the
 *  canvas), or null when there is no ink or no 2D context. */
export function trimToInk(canvas: HTMLCanvasElement, margin = 6): HTMLCanvasElement | null {
  const ctx = readContext(canvas);
  const { width, height } = canvas;
  if (!ctx || width === 0 || height === 0) return null;
  const data = ctx.getImageData(0, 0, width, height).data;
  let left = width;
  let right = -1;
  let top = height;
  let bottom = -1;
  for (let y = 0; y < height; y++) {
    const row = y * width * 4;
    for (let x = 0; x < width; x++) {
      if (data[row + x * 4 + 3] > INK_ALPHA) {
        if (x < left) left = x;
        if (x > right) right = x;
        if (y < top) top = y;
        bottom = y;
      }
    }
  }
  if (right < 0) return null;
  left = Math.max(0, left - margin);
  top = Math.max(0, top - margin);
  right = Math.min(width - 1, right + margin);
  bottom = Math.min(height - 1, bottom + margin);
  const w = right - left + 1;
  const h = bottom - top + 1;
  const out = newCanvas(w, h);
  out.getContext('2d')?.putImageData(ctx.getImageData(left, top, w, h), 0, 0);
  return out;
}

export function toStampImage(canvas: HTMLCanvasElement): StampImage {
  return { image: canvas.toDataURL('image/png'), ratio: canvas.width / canvas.height };
}

/** Draws a typed name in a handwriting style; null when nothing visible was drawn. */
export async function renderTypedSignature(
  text: string,
  style: { family: string; weight?: number; color: string },
  fontSize = 120,
): Promise<StampImage | null> {
  const n = fontSize;
  const font = `${style.weight ?? 400} ${n}px ${style.family}`;
  await loadFontFor(font, text);

  const canvas = document.createElement('canvas');
  const ctx = canvas.getContext('2d');
  if (!ctx) return null;
  const rtl = hasHebrew(text);
  const setUp = () => {
    ctx.font = font;
    ctx.textBaseline = 'alphabetic';
    ctx.direction = rtl ? 'rtl' : 'ltr';
    ctx.textAlign = rtl ? 'right' : 'left';
  };
  setUp();
  const m = ctx.measureText(text);
  const inkAscent = Math.ceil(m.actualBoundingBoxAscent || 0);
  const inkDescent = Math.ceil(m.actualBoundingBoxDescent || 0);
  const ascent = inkAscent > 0 ? inkAscent : Math.ceil(0.8 * n);
  const descent = inkDescent > 0 ? inkDescent : Math.ceil(0.25 * n);
  const pad = Math.ceil(0.12 * n);
  // Script hands swing past their advance (a capital's lead-in, a final
  // flourish); the canvas widens by that much so no stroke is cut off.
  const advance = Math.ceil(m.width);
  const inkLeft = Math.ceil(m.actualBoundingBoxLeft || 0);
  const inkRight = Math.ceil(m.actualBoundingBoxRight || 0);
  const overLeft = Math.max(0, rtl ? inkLeft - advance : inkLeft);
  const overRight = Math.max(0, rtl ? inkRight : inkRight - advance);

  canvas.width = advance + overLeft + overRight + 2 * pad;
  canvas.height = ascent + descent + 2 * pad;
  // Resizing the canvas reset the context's state.
  setUp();
  ctx.fillStyle = style.color;
  ctx.fillText(text, rtl ? canvas.width - pad - overRight : pad + overLeft, pad + ascent);
  const cropped = trimToInk(canvas, Math.ceil(0.06 * n));
  return cropped ? toStampImage(cropped) : null;
}

/** Longest side a photograph is processed at. */
const PHOTO_MAX_SIDE = 1600;

/** Paper brighter than this vanishes; ink darker than INK_LUMA stays opaque. */
const PAPER_LUMA = 225;
const INK_LUMA = 150;

/** Keeps the ink of a photographed signature and makes the paper transparent.
 *  Null when no ink is left; rejects when the image cannot be decoded. */
export async function cleanSignaturePhoto(dataUrl: string, maxSide = PHOTO_MAX_SIDE): Promise<StampImage | null> {
  const img = await loadImage(dataUrl);
  const nw = img.naturalWidth;
  const nh = img.naturalHeight;
  const s = Math.min(1, maxSide / Math.max(nw, nh));
  const canvas = newCanvas(Math.max(1, Math.round(nw * s)), Math.max(1, Math.round(nh * s)));
  const ctx = readContext(canvas);
  if (!ctx) return null;
  ctx.drawImage(img, 0, 0, canvas.width, canvas.height);
  const pixels = ctx.getImageData(0, 0, canvas.width, canvas.height);
  applyPaperRamp(pixels.data);
  ctx.putImageData(pixels, 0, 0);
  const cropped = trimToInk(canvas, 4);
  return cropped ? toStampImage(cropped) : null;
}

/** Scales alpha by luminance: 1 at 150 and below, 0 at 225 and above, linear
 *  between. Colour channels stay as photographed. */
export function applyPaperRamp(data: Uint8ClampedArray): void {
  const span = PAPER_LUMA - INK_LUMA;
  for (let i = 0; i < data.length; i += 4) {
    const luma = 0.299 * data[i] + 0.587 * data[i + 1] + 0.114 * data[i + 2];
    const keep = luma >= PAPER_LUMA ? 0 : luma <= INK_LUMA ? 1 : (PAPER_LUMA - luma) / span;
    data[i + 3] = Math.round(data[i + 3] * keep);
  }
}

/** Crops a signature drawn on the phone to its ink. Without ink the received
 *  image is returned as it came. Rejects when the image cannot be decoded, and
 *  before decoding when its header claims more than a phone could have sent. */
export async function trimReceivedSignature(dataUrl: string): Promise<StampImage> {
  checkReceivedPng(dataUrl);
  const img = await loadImage(dataUrl);
  const nw = img.naturalWidth;
  const nh = img.naturalHeight;
  const canvas = newCanvas(Math.max(1, nw), Math.max(1, nh));
  const ctx = readContext(canvas);
  if (ctx) {
    ctx.drawImage(img, 0, 0);
    const cropped = trimToInk(canvas, 8);
    if (cropped) return toStampImage(cropped);
  }
  return { image: dataUrl, ratio: nw > 0 && nh > 0 ? nw / nh : 1 };
}
