import { crc32 } from 'node:zlib';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { blankPng, dataUrl, makePng } from '@/document/testing/pdfTools';
import { checkReceivedPng, MAX_RECEIVED_BYTES } from './pngHeader';
import { trimReceivedSignature } from './rasterize';

/** `png` grown to exactly `total` bytes by a private chunk before its end. */
function paddedTo(png: Uint8Array, total: number): Uint8Array {
  const end = png.length - 12;
  const data = new Uint8Array(total - png.length - 12);
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write('quIl', 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])) >>> 0, 0);
  return new Uint8Array(Buffer.concat([png.subarray(0, end), head, data, crc, png.subarray(end)]));
}

const small = makePng(3, 2, () => [0, 0, 0, 255]);
const huge = blankPng(16000, 16000);

describe('the size of a picture from the phone, read from its header', () => {
  it.each([
    ['a small PNG', dataUrl(small), { width: 3, height: 2, bytes: small.length }],
    ['4096 pixels a side', dataUrl(blankPng(4096, 4096)), { width: 4096, height: 4096 }],
    ['exactly 4 MB', dataUrl(paddedTo(small, MAX_RECEIVED_BYTES)), { bytes: MAX_RECEIVED_BYTES }],
  ])('takes %s', (_, url, size) => {
    expect(checkReceivedPng(url)).toMatchObject(size);
  });

  it.each([
    ['4097 pixels wide', dataUrl(blankPng(4097, 1)), /4097 × 1 pixels/],
    ['4097 pixels tall', dataUrl(blankPng(1, 4097)), /1 × 4097 pixels/],
    ['16000 × 16000 pixels in a few kilobytes', dataUrl(huge), /16000 × 16000 pixels/],
    ['no pixels at all', dataUrl(blankPng(0, 5)), /0 × 5 pixels/],
    ['one byte over 4 MB', dataUrl(paddedTo(small, MAX_RECEIVED_BYTES + 1)), /over the limit/],
    ['cut short inside its header', dataUrl(small.subarray(0, 20)), /cut short/],
    ['only a few bytes', 'data:image/png;base64,AAAA', /cut short/],
    ['a JPEG', dataUrl(new Uint8Array([0xff, 0xd8, 0xff, 0xe0, ...new Uint8Array(40)])), /not a PNG/],
    ['a PNG whose first chunk is not IHDR', dataUrl(new Uint8Array([...small.subarray(0, 12), 0x49, 0x44, 0x41, 0x54, ...small.subarray(16)])), /header chunk/],
    ['not base64', `data:image/png;base64,${'%'.repeat(40)}`, /not base64/],
    ['another kind of data URL', dataUrl(small, 'image/gif'), /not a PNG data URL/],
    ['a PNG data URL without base64', `data:image/png,${Buffer.from(small).toString('latin1')}`, /not a PNG data URL/],
  ])('refuses %s', (_, url, reason) => {
    expect(() => checkReceivedPng(url)).toThrow(reason);
  });

  it('keeps the test picture small: it is the header that makes it huge', () => {
    expect(huge.length).toBeLessThan(64 * 1024);
  });
});

describe('trimReceivedSignature', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('refuses an oversized picture before anything decodes it', async () => {
    const decoder = vi.fn();
    vi.stubGlobal('Image', decoder);
    vi.stubGlobal('createImageBitmap', decoder);
    await expect(trimReceivedSignature(dataUrl(huge))).rejects.toThrow(/16000 × 16000/);
    expect(decoder).not.toHaveBeenCalled();
  });
});
