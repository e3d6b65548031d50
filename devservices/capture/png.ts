// Just enough PNG reading to refuse what is not a PNG picture before it is stored.
const SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

/** Largest side accepted; a phone's drawing is far smaller. */
export const MAX_SIDE = 4096;

export type PngCheck = { ok: true; width: number; height: number } | { ok: false; reason: string };

/** Signature, a first IHDR chunk with sane dimensions, and an IEND at the end. */
export function checkPng(bytes: Uint8Array): PngCheck {
  if (bytes.length < 8 + 25 + 12 || SIGNATURE.some((b, i) => bytes[i] !== b)) {
    return { ok: false, reason: 'not a PNG image' };
  }
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const type = String.fromCharCode(...bytes.subarray(12, 16));
  if (view.getUint32(8) !== 13 || type !== 'IHDR') return { ok: false, reason: 'not a PNG image' };
  const width = view.getUint32(16);
  const height = view.getUint32(20);
  if (width === 0 || height === 0 || width > MAX_SIDE || height > MAX_SIDE) {
    return { ok: false, reason: `the image must be between 1 and ${MAX_SIDE} pixels on each side` };
  }
  const tail = String.fromCharCode(...bytes.subarray(bytes.length - 8, bytes.length - 4));
  if (tail !== 'IEND') return { ok: false, reason: 'the PNG image is incomplete' };
  return { ok: true, width, height };
}
