import { describe, expect, it } from 'vitest';
import { PDFDocument, PDFName, PDFRawStream, PDFStream } from '@cantoo/pdf-lib';
import { burnStamps, permissionsFromP, type ImageStamp } from './burn';
import {
  corpusBytes,
  dataUrl,
  digitallySignedPdf,
  findBox,
  makePng,
  parsePdf,
  pdfsig,
  qpdfCheck,
  qpdfEncryption,
  renderPages,
  type Picture,
} from './testing/pdfTools';

type Rgb = [number, number, number];
const near = (want: Rgb) => (r: number, g: number, b: number) =>
  Math.abs(r - want[0]) < 70 && Math.abs(g - want[1]) < 70 && Math.abs(b - want[2]) < 70;

/** A stamp picture: `body` colour with a `mark` in its top-left quadrant, so
 *  the rendered result shows both position and which way is up. */
function markedImage(body: Rgb, mark: Rgb): string {
  return dataUrl(makePng(40, 20, (x, y) => [...(x < 20 && y < 10 ? mark : body), 255]));
}

const MAGENTA: Rgb = [255, 0, 255];
const GREEN: Rgb = [0, 255, 0];
const CYAN: Rgb = [0, 255, 255];
const YELLOW: Rgb = [255, 255, 0];
const FIRST = markedImage(MAGENTA, GREEN);
const SECOND = markedImage(CYAN, YELLOW);

/** Checks that the stamp drawn in `body`/`mark` covers `rect` (page units)
 *  within one unit and has its mark at the top-left, i.e. is upright. */
function expectStampAt(picture: Picture, pageWidth: number, rect: ImageStamp, body: Rgb, mark: Rgb) {
  const scale = picture.width / pageWidth; // pixels per page unit
  const whole = findBox(picture, (r, g, b) => near(body)(r, g, b) || near(mark)(r, g, b));
  const marked = findBox(picture, near(mark));
  expect(whole, 'stamp visible').not.toBeNull();
  const tolerance = 1 + 1 / scale;
  expect(Math.abs(whole!.left / scale - rect.x)).toBeLessThanOrEqual(tolerance);
  expect(Math.abs(whole!.top / scale - rect.y)).toBeLessThanOrEqual(tolerance);
  expect(Math.abs(whole!.right / scale - (rect.x + rect.width))).toBeLessThanOrEqual(tolerance);
  expect(Math.abs(whole!.bottom / scale - (rect.y + rect.height))).toBeLessThanOrEqual(tolerance);
  const midX = (whole!.left + whole!.right) / 2;
  const midY = (whole!.top + whole!.bottom) / 2;
  expect(marked!.right).toBeLessThanOrEqual(midX + 1);
  expect(marked!.bottom).toBeLessThanOrEqual(midY + 1);
}

describe('burnStamps lands every stamp where it was shown, upright', () => {
  it.each([
    ['gen_rotate_0_90_180_270.pdf', 'rotations 0, 90, 180 and 270'],
    ['gen_boxes_offset_crop.pdf', 'media box off the origin and a smaller crop box'],
    ['gen_crop_plus_rotate.pdf', 'crop box with rotation'],
    ['gen_tiny_100pt.pdf', 'a 100-point page'],
    ['gen_landscape_a4.pdf', 'landscape A4'],
    ['qpdf_inherited-rotate.pdf', 'rotation inherited from the page tree'],
    ['gen_userunit_10.pdf', 'UserUnit 10'],
  ])('%s (%s)', { timeout: 60_000 }, async (file) => {
    const bytes = corpusBytes(file);
    const pdf = await parsePdf(bytes);
    const sizes: { width: number; height: number }[] = [];
    const stamps: ImageStamp[] = [];
    for (let n = 1; n <= pdf.numPages; n++) {
      const { width, height } = (await pdf.getPage(n)).getViewport({ scale: 1 });
      sizes.push({ width, height });
      // One stamp near the top-left, one near the bottom-right: a mirror or
      // an offset error moves at least one of them.
      stamps.push(
        { page: n, x: 0.1 * width, y: 0.15 * height, width: 0.3 * width, height: 0.1 * height, image: FIRST },
        { page: n, x: 0.55 * width, y: 0.7 * height, width: 0.2 * width, height: 0.2 * height, image: SECOND },
      );
    }
    const out = await burnStamps(bytes, pdf, stamps);
    await pdf.loadingTask.destroy();
    qpdfCheck(out);

    const dpi = Math.min(144, Math.floor(4000 / Math.max(...sizes.map((s) => s.width))) * 72);
    const pictures = renderPages(out, Math.max(dpi, 36));
    expect(pictures).toHaveLength(sizes.length);
    pictures.forEach((picture, i) => {
      expectStampAt(picture, sizes[i].width, stamps[2 * i], MAGENTA, GREEN);
      expectStampAt(picture, sizes[i].width, stamps[2 * i + 1], CYAN, YELLOW);
    });
  });
});

async function imageFilters(bytes: Uint8Array): Promise<string[]> {
  const doc = await PDFDocument.load(bytes, { updateMetadata: false });
  return [...doc.context.enumerateIndirectObjects()]
    .filter(([, o]) => o instanceof PDFRawStream && o.dict.get(PDFName.of('Subtype'))?.toString() === '/Image')
    .map(([, o]) => String((o as PDFRawStream).dict.get(PDFName.of('Filter'))));
}

/** A real JPEG file: the first DCT image stream of a scanned corpus file. */
async function someJpeg(): Promise<Uint8Array> {
  const doc = await PDFDocument.load(corpusBytes('scan_gray_jpeg_3p.pdf'), { updateMetadata: false });
  for (const [, o] of doc.context.enumerateIndirectObjects()) {
    if (o instanceof PDFRawStream && String(o.dict.get(PDFName.of('Filter'))) === '/DCTDecode') return o.contents;
  }
  throw new Error('no JPEG');
}

describe('burnStamps output', () => {
  it('embeds one image placed on three pages once, draws later stamps above earlier ones, and marks the file', async () => {
    const bytes = corpusBytes('gen_rotate_0_90_180_270.pdf');
    const pdf = await parsePdf(bytes);
    const rect = { x: 100, y: 100, width: 200, height: 100 };
    const stamps = [1, 2, 3].map((page) => ({ page, ...rect, image: FIRST }));
    stamps.push({ page: 1, ...rect, image: SECOND });
    const out = await burnStamps(bytes, pdf, stamps);
    qpdfCheck(out);
    const doc = await PDFDocument.load(out, { updateMetadata: false });
    expect(doc.getProducer()).toBe('Quillo');
    expect(Date.now() - doc.getModificationDate()!.getTime()).toBeLessThan(60_000);
    // Two distinct (opaque) pictures → two images in the file.
    const images = [...doc.context.enumerateIndirectObjects()].filter(
      ([, o]) => o instanceof PDFStream && o.dict.get(PDFName.of('Subtype'))?.toString() === '/Image',
    );
    expect(images).toHaveLength(2);
    // The second picture covers the first on page 1.
    const [page1] = renderPages(out, 36);
    expect(findBox(page1, near(MAGENTA))).toBeNull();
    await pdf.loadingTask.destroy();
  });

  it('embeds a JPEG photo as JPEG and other pictures as PNG', async () => {
    const jpeg = Buffer.from(await someJpeg()).toString('base64');
    const bytes = corpusBytes('gen_tiny_100pt.pdf');
    const pdf = await parsePdf(bytes);
    const out = await burnStamps(bytes, pdf, [
      { page: 1, x: 10, y: 10, width: 20, height: 20, image: `data:image/jpeg;base64,${jpeg}` },
      { page: 1, x: 50, y: 50, width: 20, height: 10, image: FIRST },
    ]);
    qpdfCheck(out);
    const filters = await imageFilters(out);
    expect(filters).toContain('/DCTDecode');
    expect(filters).toContain('/FlateDecode');
    await pdf.loadingTask.destroy();
  });

  it('fails on a stamp for a page the document does not have', async () => {
    const bytes = corpusBytes('gen_tiny_100pt.pdf');
    const pdf = await parsePdf(bytes);
    await expect(burnStamps(bytes, pdf, [{ page: 2, x: 0, y: 0, width: 5, height: 5, image: FIRST }])).rejects.toThrow();
    await pdf.loadingTask.destroy();
  });
});

describe('a protected original stays protected', () => {
  const stamp = { page: 1, x: 20, y: 20, width: 100, height: 50, image: FIRST };

  it.each([
    ['enc_aes256_user.pdf', 'aes256'],
    ['enc_rc4_40_user.pdf', 'user40'],
    ['enc_rc4_128_user.pdf', 'user128'],
  ])('%s needs its user password again', async (file, password) => {
    const bytes = corpusBytes(file);
    const pdf = await parsePdf(bytes, password);
    const out = await burnStamps(bytes, pdf, [stamp], password);
    await pdf.loadingTask.destroy();
    await expect(parsePdf(out)).rejects.toMatchObject({ name: 'PasswordException' });
    const reopened = await parsePdf(out, password);
    expect(reopened.numPages).toBe(pdf.numPages);
    await reopened.loadingTask.destroy();
    qpdfCheck(out, password);
    const [picture] = renderPages(out, 36, password);
    expect(findBox(picture, near(MAGENTA))).not.toBeNull();
  });

  it('keeps an owner-only file restricted as it was, and openable without a password', async () => {
    const bytes = corpusBytes('enc_aes256_owner_only.pdf'); // print, modify and extract forbidden
    const pdf = await parsePdf(bytes);
    const out = await burnStamps(bytes, pdf, [stamp]);
    await pdf.loadingTask.destroy();
    qpdfCheck(out);
    const info = qpdfEncryption(out);
    expect(info).toMatch(/print low resolution: not allowed/);
    expect(info).toMatch(/modify other: not allowed/);
    expect(info).toMatch(/extract for any purpose: not allowed/);
    expect(info).toMatch(/extract for accessibility: allowed/);
    const reopened = await parsePdf(out);
    expect(reopened.numPages).toBe(1);
    await reopened.loadingTask.destroy();
  });

  it('leaves an unprotected original unprotected', async () => {
    const bytes = corpusBytes('gen_tiny_100pt.pdf');
    const pdf = await parsePdf(bytes);
    const out = await burnStamps(bytes, pdf, [stamp]);
    expect(qpdfEncryption(out)).toMatch(/File is not encrypted/);
    await pdf.loadingTask.destroy();
  });

  it.each([
    // /P, revision → what the copy allows
    [-4, 3, { printing: 'highResolution', modifying: true, copying: true, documentAssembly: true }],
    [-3392, 6, { printing: false, modifying: false, copying: false, contentAccessibility: true, fillingForms: false }],
    [-3904 | 4, 3, { printing: 'lowResolution' }],
    [-4 & ~8, 2, { printing: 'highResolution', modifying: false, documentAssembly: false, copying: true }],
  ])('/P %i with revision %i', (p, r, expected) => {
    expect(permissionsFromP(p, r)).toMatchObject(expected);
  });
});

const latin1 = (bytes: Uint8Array) => Buffer.from(bytes).toString('latin1');
const startsWith = (copy: Uint8Array, original: Uint8Array) =>
  copy.length > original.length && Buffer.from(copy.subarray(0, original.length)).equals(Buffer.from(original));

describe('the signed copy appends an update to the original', () => {
  const stamp = { page: 1, x: 20, y: 20, width: 100, height: 50, image: FIRST };

  it('keeps the digital signature the original carries valid', { timeout: 60_000 }, async () => {
    const bytes = await digitallySignedPdf();
    expect(pdfsig(bytes)).toMatch(/Signature is Valid/);
    const pdf = await parsePdf(bytes);
    const out = await burnStamps(bytes, pdf, [stamp]);
    await pdf.loadingTask.destroy();
    expect(startsWith(out, bytes)).toBe(true);
    qpdfCheck(out);
    const report = pdfsig(out);
    expect(report).toMatch(/Signature Field Name: Signature1/);
    expect(report).toMatch(/Signature Validation: Signature is Valid/);
    const [picture] = renderPages(out, 36);
    expect(findBox(picture, near(MAGENTA))).not.toBeNull();
  });

  it.each([
    ['gen_tiny_100pt.pdf', 'xref'],
    ['gen_boxes_objstm.pdf', 'stream'],
    ['gen_incremental_rotate_update.pdf', 'xref'],
    ['he_multipage_headings_linearized.pdf', 'xref'],
    ['pdfjs_annotation-button-widget.pdf', 'stream'],
  ])('%s gets an update with a cross-reference %s like its own', async (file, kind) => {
    const bytes = corpusBytes(file);
    const pdf = await parsePdf(bytes);
    const out = await burnStamps(bytes, pdf, [stamp, { ...stamp, x: 60, image: SECOND }]);
    await pdf.loadingTask.destroy();
    expect(startsWith(out, bytes)).toBe(true);
    qpdfCheck(out);
    const update = latin1(out.subarray(bytes.length));
    const previous = /startxref\s+(\d+)\s+%%EOF\s*$/.exec(latin1(bytes))![1];
    expect(update).toContain(`/Prev ${previous}`);
    if (kind === 'xref') expect(update).toMatch(/\nxref\n/);
    else expect(update).toMatch(/\/Type \/XRef/);
    // Only the stamps' images and what changed: not a second copy of the file.
    expect(update.length).toBeLessThan(4000);
    const [picture] = renderPages(out, 36);
    expect(findBox(picture, near(CYAN))).not.toBeNull();
    const doc = await PDFDocument.load(out, { updateMetadata: false });
    expect(doc.getProducer()).toBe('Quillo');
  });

  it.each([
    // file, user password, owner password
    ['enc_rc4_40_user.pdf', 'user40', 'owner40'],
    ['enc_rc4_128_user.pdf', 'user128', 'owner128'],
    ['enc_aes128_user.pdf', 'aes128', 'owner128a'],
    ['enc_aes256_user.pdf', 'aes256', 'owner256'],
    ['enc_aes256_owner_only.pdf', '', 'owner-only-pw'],
    ['enc_rc4_128_owner_only.pdf', '', 'ownerpw'],
  ])('%s keeps its encryption exactly, whichever password opened it', { timeout: 60_000 }, async (file, user, owner) => {
    const bytes = corpusBytes(file);
    for (const opened of [user, owner]) {
      const pdf = await parsePdf(bytes, opened);
      const out = await burnStamps(bytes, pdf, [stamp], opened);
      await pdf.loadingTask.destroy();
      expect(startsWith(out, bytes)).toBe(true);
      for (const password of [user, owner]) {
        qpdfCheck(out, password);
        expect(qpdfEncryption(out, password)).toBe(qpdfEncryption(bytes, password));
        const reopened = await parsePdf(out, password);
        const info = await reopened.getMetadata();
        expect((info.info as { Producer?: string }).Producer).toBe('Quillo');
        await reopened.loadingTask.destroy();
      }
      if (user) await expect(parsePdf(out)).rejects.toMatchObject({ name: 'PasswordException' });
      const [picture] = renderPages(out, 36, user || undefined);
      expect(findBox(picture, near(MAGENTA))).not.toBeNull();
    }
  });

  it.each(['dmg_he_basic_xref_offsets_shifted.pdf', 'dmg_he_basic_startxref_wrong.pdf', 'dmg_he_basic_xref_removed.pdf'])(
    '%s, damaged, is written whole and says so',
    async (file) => {
      const bytes = corpusBytes(file);
      const pdf = await parsePdf(bytes);
      const notes: string[] = [];
      const out = await burnStamps(bytes, pdf, [stamp], undefined, (note) => notes.push(note));
      await pdf.loadingTask.destroy();
      expect(startsWith(out, bytes)).toBe(false);
      expect(notes.join('\n')).toMatch(/whole/);
      expect(qpdfCheck(out)).not.toMatch(/WARNING/);
      const [picture] = renderPages(out, 36);
      expect(findBox(picture, near(MAGENTA))).not.toBeNull();
    },
  );
});
