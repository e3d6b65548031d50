// Sizing a PNG data URL from its first bytes, so that a picture from outside
// can be refused before the browser decodes it: a few kilobytes of PNG can
// claim 16000 × 16000 pixels, and decoding those holds the page for seconds
// and takes gigabytes.

/** Largest side of a picture taken from the phone; a phone's drawing is far smaller. */
export const MAX_RECEIVED_SIDE = 4096;
/** Largest PNG file taken from the phone. */
export const MAX_RECEIVED_BYTES = 4 * 1024 * 1024;

const SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
/** Signature, IHDR length and type, width, height. */
const HEAD_BYTES = 8 + 8 + 8;

export interface PngSize {
  width: number;
  height: number;
  /** Length of the decoded file. */
  bytes: number;
}

/** Width, height and file length of a base64 PNG data URL, read from its
 *  signature and IHDR chunk without decoding the rest. Throws when the text is
 *  not a PNG data URL or is cut short before its size. */
export function readPngDataUrlSize(dataUrl: string): PngSize {
  const comma = dataUrl.indexOf(',');
  if (comma < 0 || !/^data:image\/png;base64$/i.test(dataUrl.slice(0, comma))) {
    throw new Error('picture: not a PNG data URL');
  }
  const payload = dataUrl.slice(comma + 1);
  const padding = payload.endsWith('==') ? 2 : payload.endsWith('=') ? 1 : 0;
  const bytes = Math.floor((payload.length * 3) / 4) - padding;
  let head: string;
  try {
    // Whole groups of four characters only: 32 of them give the 24 bytes needed.
    head = atob(payload.slice(0, Math.ceil(HEAD_BYTES / 3) * 4));
  } catch {
    throw new Error('picture: not base64');
  }
  if (head.length < HEAD_BYTES) throw new Error('picture: cut short');
  const at = (i: number) => head.charCodeAt(i);
  if (SIGNATURE.some((b, i) => at(i) !== b)) throw new Error('picture: not a PNG');
  const u32 = (i: number) => ((at(i) << 24) | (at(i + 1) << 16) | (at(i + 2) << 8) | at(i + 3)) >>> 0;
  if (u32(8) !== 13 || head.slice(12, 16) !== 'IHDR') throw new Error('picture: PNG without a header chunk');
  return { width: u32(16), height: u32(20), bytes };
}

/** Throws, saying why, unless the data URL is a PNG the phone could have sent:
 *  at most 4 MB and 1 to 4096 pixels a side. */
export function checkReceivedPng(dataUrl: string): PngSize {
  const size = readPngDataUrlSize(dataUrl);
  if (size.bytes > MAX_RECEIVED_BYTES) throw new Error(`picture: ${size.bytes} bytes is over the limit`);
  const { width, height } = size;
  if (width < 1 || height < 1 || width > MAX_RECEIVED_SIDE || height > MAX_RECEIVED_SIDE) {
    throw new Error(`picture: ${width} × ${height} pixels is over the limit`);
  }
  return size;
}
