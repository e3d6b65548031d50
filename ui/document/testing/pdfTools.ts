// Node-side helpers for tests that check written files with real tools:
// PDF.js (legacy build) for parsing, poppler for rendering, qpdf and unzip
// for structural checks, and a tiny PNG codec for fixtures and pictures.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { crc32, deflateSync, inflateSync } from 'node:zlib';

export const CORPUS = join(import.meta.dirname, '../../../../shared/corpus');

export function corpusBytes(name: string): Uint8Array {
  return new Uint8Array(readFileSync(join(CORPUS, name)));
}

export async function parsePdf(bytes: Uint8Array, password?: string) {
  const pdfjs = await import('pdfjs-dist/legacy/build/pdf.mjs');
  const task = pdfjs.getDocument({ data: bytes.slice(), password, verbosity: 0 });
  return task.promise;
}

function withTemp<T>(run: (dir: string) => T): T {
  const dir = mkdtempSync(join(tmpdir(), 'quillo-test-'));
  try {
    return run(dir);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/** `qpdf --check` output; throws when qpdf finds errors. */
export function qpdfCheck(bytes: Uint8Array, password?: string): string {
  return withTemp((dir) => {
    const file = join(dir, 'f.pdf');
    writeFileSync(file, bytes);
    return execFileSync('qpdf', [...(password !== undefined ? [`--password=${password}`] : []), '--check', file], {
      encoding: 'utf8',
    });
  });
}

export function qpdfEncryption(bytes: Uint8Array, password = ''): string {
  return withTemp((dir) => {
    const file = join(dir, 'f.pdf');
    writeFileSync(file, bytes);
    try {
      return execFileSync('qpdf', [`--password=${password}`, '--show-encryption', file], { encoding: 'utf8' });
    } catch (e) {
      return String((e as { stdout?: string }).stdout ?? '') + String((e as { stderr?: string }).stderr ?? '');
    }
  });
}

export function unzipTest(bytes: Uint8Array): string {
  return withTemp((dir) => {
    const file = join(dir, 'f.zip');
    writeFileSync(file, bytes);
    return execFileSync('unzip', ['-t', file], { encoding: 'utf8' });
  });
}

export interface Picture {
  width: number;
  height: number;
  /** RGB, row by row. */
  rgb: Uint8Array;
}

/** Renders every page (crop box, rotation applied) at `dpi` with poppler;
 *  `env` is added to poppler's environment. */
export function renderPages(bytes: Uint8Array, dpi: number, password?: string, env?: Record<string, string>): Picture[] {
  return withTemp((dir) => {
    const file = join(dir, 'f.pdf');
    writeFileSync(file, bytes);
    const args = ['-cropbox', '-r', String(dpi), '-png', ...(password ? ['-upw', password] : []), file, join(dir, 'p')];
    execFileSync('pdftoppm', args, { env: env && { ...process.env, ...env } });
    return readdirSync(dir)
      .filter((f) => f.endsWith('.png'))
      .sort((a, b) => Number(a.match(/(\d+)\.png$/)![1]) - Number(b.match(/(\d+)\.png$/)![1]))
      .map((f) => decodePng(new Uint8Array(readFileSync(join(dir, f)))));
  });
}

export interface GreyPicture {
  width: number;
  height: number;
  /** One byte a pixel, row by row. */
  grey: Uint8Array;
}

/** Page `page` of the file in grey at `dpi` (72: one pixel a page unit), as poppler draws it. */
export function greyPage(file: string, page: number, dpi: number): GreyPicture {
  return withTemp((dir) => {
    const out = join(dir, 'p');
    execFileSync('pdftoppm', ['-f', String(page), '-l', String(page), '-r', String(dpi), '-gray', '-singlefile', file, out]);
    const pgm = readFileSync(`${out}.pgm`);
    const [, width, height] = pgm.toString('latin1', 0, 20).match(/^P5\s+(\d+)\s+(\d+)\s+255\s/)!.map(Number);
    return { width, height, grey: new Uint8Array(pgm.subarray(pgm.length - width * height)) };
  });
}

/** How many pixels inside `box` (pixels, clipped to the picture) are dark enough to be ink. */
export function darkIn(picture: GreyPicture, box: { x: number; y: number; width: number; height: number }): number {
  let dark = 0;
  for (let y = Math.ceil(box.y); y < Math.min(picture.height, box.y + box.height); y++)
    for (let x = Math.ceil(box.x); x < Math.min(picture.width, box.x + box.width); x++)
      if (picture.grey[y * picture.width + x] < 160) dark++;
  return dark;
}

function chunk(type: string, data: Uint8Array): Buffer {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])) >>> 0, 0);
  return Buffer.concat([head, data, crc]);
}

/** An RGBA PNG whose pixels come from `color(x, y)`. */
export function makePng(width: number, height: number, color: (x: number, y: number) => [number, number, number, number]): Uint8Array {
  const raw = Buffer.alloc((width * 4 + 1) * height);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) raw.set(color(x, y), y * (width * 4 + 1) + 1 + x * 4);
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 6, 0, 0, 0], 8);
  const signature = Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]);
  return new Uint8Array(
    Buffer.concat([signature, chunk('IHDR', ihdr), chunk('IDAT', deflateSync(raw)), chunk('IEND', new Uint8Array())]),
  );
}

/** A 1-bit grey PNG, all black: tiny on disk whatever size it claims. */
export function blankPng(width: number, height: number): Uint8Array {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([1, 0, 0, 0, 0], 8);
  const raw = Buffer.alloc((Math.ceil(width / 8) + 1) * height);
  const signature = Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]);
  return new Uint8Array(
    Buffer.concat([signature, chunk('IHDR', ihdr), chunk('IDAT', deflateSync(raw, { level: 9 })), chunk('IEND', new Uint8Array())]),
  );
}

export function dataUrl(bytes: Uint8Array, mime = 'image/png'): string {
  return `data:${mime};base64,${Buffer.from(bytes).toString('base64')}`;
}

/** Decodes 8-bit RGB / RGBA / gray PNGs (what poppler and Chromium write). */
export function decodePng(png: Uint8Array): Picture {
  const { width, height, rgba } = decodePngRgba(png);
  const rgb = new Uint8Array(width * height * 3);
  for (let i = 0; i < width * height; i++) rgb.set(rgba.subarray(i * 4, i * 4 + 3), i * 3);
  return { width, height, rgb };
}

/** Like decodePng, keeping the alpha channel (255 where the PNG has none). */
export function decodePngRgba(png: Uint8Array): { width: number; height: number; rgba: Uint8Array } {
  const buf = Buffer.from(png);
  let pos = 8;
  let width = 0;
  let height = 0;
  let colorType = 0;
  const idat: Buffer[] = [];
  while (pos < buf.length) {
    const len = buf.readUInt32BE(pos);
    const type = buf.toString('latin1', pos + 4, pos + 8);
    const data = buf.subarray(pos + 8, pos + 8 + len);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      if (data[8] !== 8) throw new Error('only 8-bit PNGs');
      colorType = data[9];
    } else if (type === 'IDAT') idat.push(data);
    pos += 12 + len;
  }
  const channels = { 0: 1, 2: 3, 4: 2, 6: 4 }[colorType];
  if (!channels) throw new Error(`PNG colour type ${colorType}`);
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const out = new Uint8Array(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? out[y * stride + i - channels] : 0;
      const b = y > 0 ? out[(y - 1) * stride + i] : 0;
      const c = y > 0 && i >= channels ? out[(y - 1) * stride + i - channels] : 0;
      let v = line[i];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out[y * stride + i] = v & 255;
    }
  }
  const rgba = new Uint8Array(width * height * 4);
  for (let i = 0; i < width * height; i++) {
    const px = out.subarray(i * channels, i * channels + channels);
    if (channels <= 2) rgba.set([px[0], px[0], px[0], channels === 2 ? px[1] : 255], i * 4);
    else rgba.set([px[0], px[1], px[2], channels === 4 ? px[3] : 255], i * 4);
  }
  return { width, height, rgba };
}

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
  count: number;
}

/** Bounding box (right and bottom exclusive) of the pixels that pass `test`. */
export function findBox(picture: Picture, test: (r: number, g: number, b: number) => boolean): Box | null {
  let left = Infinity;
  let top = Infinity;
  let right = -1;
  let bottom = -1;
  let count = 0;
  const { width, height, rgb } = picture;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 3;
      if (!test(rgb[i], rgb[i + 1], rgb[i + 2])) continue;
      count++;
      left = Math.min(left, x);
      top = Math.min(top, y);
      right = Math.max(right, x + 1);
      bottom = Math.max(bottom, y + 1);
    }
  }
  return count ? { left, top, right, bottom, count } : null;
}

/** `pdfsig` (poppler) output for a file; it exits non-zero for unsigned
 *  files and untrusted certificates, so its output is returned either way. */
export function pdfsig(bytes: Uint8Array): string {
  return withTemp((dir) => {
    const file = join(dir, 'f.pdf');
    writeFileSync(file, bytes);
    try {
      return execFileSync('pdfsig', [file], { encoding: 'utf8' });
    } catch (e) {
      return String((e as { stdout?: string }).stdout ?? '') + String((e as { stderr?: string }).stderr ?? '');
    }
  });
}

/** A one-page PDF carrying a detached PKCS#7 signature over the whole file,
 *  made with a fresh self-signed certificate from `openssl`. */
export async function digitallySignedPdf(): Promise<Uint8Array> {
  const { PDFDocument, PDFHexString, PDFName, StandardFonts } = await import('@cantoo/pdf-lib');
  const { SignPdf } = await import('@signpdf/signpdf');
  const { P12Signer } = await import('@signpdf/signer-p12');

  const doc = await PDFDocument.create({ updateMetadata: false });
  const page = doc.addPage([595, 842]);
  page.drawText('Agreement, signed by the other party', { x: 72, y: 760, size: 14, font: await doc.embedFont(StandardFonts.Helvetica) });
  const { context } = doc;
  const signature = context.register(
    context.obj({
      Type: 'Sig',
      Filter: 'Adobe.PPKLite',
      SubFilter: 'adbe.pkcs7.detached',
      ByteRange: [0, PDFName.of('**********'), PDFName.of('**********'), PDFName.of('**********')],
      Contents: PDFHexString.of('0'.repeat(16384)),
    }),
  );
  const widget = context.register(
    context.obj({ Type: 'Annot', Subtype: 'Widget', FT: 'Sig', Rect: [0, 0, 0, 0], V: signature, T: PDFHexString.fromText('Signature1'), F: 4, P: page.ref }),
  );
  page.node.set(PDFName.of('Annots'), context.obj([widget]));
  doc.catalog.set(PDFName.of('AcroForm'), context.obj({ Fields: [widget], SigFlags: 3 }));
  const unsigned = await doc.save({ useObjectStreams: false });

  const p12 = withTemp((dir) => {
    const key = join(dir, 'key.pem');
    const cert = join(dir, 'cert.pem');
    const out = join(dir, 'id.p12');
    const quiet = { stdio: 'ignore' as const };
    execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', cert, '-days', '2', '-subj', '/CN=Other Party'], quiet);
    // The legacy algorithms are the ones node-forge reads.
    execFileSync('openssl', ['pkcs12', '-export', '-legacy', '-inkey', key, '-in', cert, '-out', out, '-passout', 'pass:'], quiet);
    return readFileSync(out);
  });
  return new Uint8Array(await new SignPdf().sign(Buffer.from(unsigned), new P12Signer(p12, { passphrase: '' })));
}
