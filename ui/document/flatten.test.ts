import { describe, expect, it } from 'vitest';
import { PDFArray, PDFDict, PDFDocument, PDFName } from '@cantoo/pdf-lib';
import { burnStamps, type ImageStamp } from './burn';
import { appearancePlacement, overlaps, type Matrix, type UserRect } from './flatten';
import { FORM, FORM_COLOURS, makeFormFixture } from './testing/formFixture';
import { corpusBytes, dataUrl, findBox, makePng, parsePdf, qpdfCheck, renderPages, type Picture } from './testing/pdfTools';

const MAGENTA = dataUrl(makePng(20, 10, () => [255, 0, 255, 255]));
const magenta = (r: number, g: number, b: number) => r > 200 && g < 80 && b > 200;
const close = (want: readonly number[]) => (r: number, g: number, b: number) =>
  Math.abs(r - want[0]) < 40 && Math.abs(g - want[1]) < 40 && Math.abs(b - want[2]) < 40;

describe('appearancePlacement', () => {
  it.each<[string, UserRect, UserRect, Matrix | undefined, Matrix | null]>([
    ['same size', [10, 20, 110, 70], [0, 0, 100, 50], undefined, [1, 0, 0, 1, 10, 20]],
    ['stretched twice', [100, 450, 300, 500], [0, 0, 100, 25], undefined, [2, 0, 0, 2, 100, 450]],
    ['box off its origin', [0, 0, 50, 50], [10, 10, 60, 60], undefined, [1, 0, 0, 1, -10, -10]],
    // A widget turned by 90°: its appearance is drawn 40 wide, 100 high,
    // and its matrix turns it onto a rectangle 100 wide and 40 high.
    ['turned by its matrix', [200, 300, 300, 340], [0, 0, 40, 100], [0, 1, -1, 0, 0, 0], [1, 0, 0, 1, 300, 300]],
    ['no area', [0, 0, 10, 10], [0, 0, 0, 10], undefined, null],
  ])('%s', (_, rect, bbox, matrix, expected) => {
    const result = appearancePlacement(rect, bbox, matrix);
    if (expected === null) expect(result).toBeNull();
    else expect(result!.map((v) => Math.round(v * 1000) / 1000)).toEqual(expected);
  });

  it('counts touching edges as apart', () => {
    expect(overlaps([0, 0, 10, 10], [10, 0, 20, 10])).toBe(false);
    expect(overlaps([0, 0, 10, 10], [9, 9, 20, 20])).toBe(true);
  });
});

/** A stamp's rectangle in page units over a user-space rectangle of the
 *  unrotated fixture, shrunk inward by `inset`. */
function over([x0, y0, x1, y1]: readonly number[], inset: number): Omit<ImageStamp, 'page' | 'image'> {
  return { x: x0 + inset, y: FORM.size[1] - y1 + inset, width: x1 - x0 - 2 * inset, height: y1 - y0 - 2 * inset };
}

function expectInk(picture: Picture, scale: number, rect: Omit<ImageStamp, 'page' | 'image'>) {
  const box = findBox(picture, magenta);
  expect(box, 'stamp visible').not.toBeNull();
  const tolerance = 1 + 1 / scale;
  expect(Math.abs(box!.left / scale - rect.x)).toBeLessThanOrEqual(tolerance);
  expect(Math.abs(box!.top / scale - rect.y)).toBeLessThanOrEqual(tolerance);
  expect(Math.abs(box!.right / scale - (rect.x + rect.width))).toBeLessThanOrEqual(tolerance);
  expect(Math.abs(box!.bottom / scale - (rect.y + rect.height))).toBeLessThanOrEqual(tolerance);
}

async function fieldValues(bytes: Uint8Array) {
  const pdf = await parsePdf(bytes);
  const annotations = await (await pdf.getPage(1)).getAnnotations();
  await pdf.loadingTask.destroy();
  return annotations.map((a) => `${a.subtype}:${a.fieldName ?? ''}=${a.fieldValue ?? ''}`).sort();
}

describe('stamps over the page’s own annotations', () => {
  it('shows the stamp above an opaque field and a note, which stay visible around it', async () => {
    const bytes = await makeFormFixture();
    const pdf = await parsePdf(bytes);
    const stamps = [
      { page: 1, ...over(FORM.name, 8), image: MAGENTA },
      { page: 1, ...over(FORM.note, 12), image: MAGENTA },
    ];
    const out = await burnStamps(bytes, pdf, stamps);
    await pdf.loadingTask.destroy();
    qpdfCheck(out);

    const [picture] = renderPages(out, 72);
    // Both stamps: one box from the first's top-left to the second's bottom-right.
    expectInk(picture, 1, {
      x: stamps[0].x,
      y: stamps[0].y,
      width: stamps[0].width,
      height: stamps[1].y + stamps[1].height - stamps[0].y,
    });
    // The field and the note were drawn into the page, where they were.
    const field = findBox(picture, close(FORM_COLOURS.field))!;
    expect([field.left, field.right]).toEqual([FORM.name[0], FORM.other[2]]);
    const note = findBox(picture, close(FORM_COLOURS.note))!;
    expect([note.left, note.top, note.right, note.bottom]).toEqual([100, 842 - 500, 300, 842 - 450]);
  });

  it('keeps every annotation no stamp touches, with its value', async () => {
    const bytes = await makeFormFixture();
    const pdf = await parsePdf(bytes);
    const out = await burnStamps(bytes, pdf, [{ page: 1, ...over(FORM.name, 8), image: MAGENTA }]);
    await pdf.loadingTask.destroy();
    expect(await fieldValues(out)).toEqual([
      'FreeText:=',
      'Link:=',
      'Widget:other=Keep me',
      'Widget:sign here=',
      'Widget:signed=',
    ]);
    const doc = await PDFDocument.load(out, { updateMetadata: false });
    expect(doc.getForm().getFields().map((f) => f.getName()).sort()).toEqual(['other', 'sign here', 'signed']);
  });

  it('never removes a field that carries a digital signature; an empty one signed by hand goes', async () => {
    const bytes = await makeFormFixture();
    const pdf = await parsePdf(bytes);
    const out = await burnStamps(bytes, pdf, [
      { page: 1, ...over(FORM.signedSignature, 10), image: MAGENTA },
      { page: 1, ...over(FORM.emptySignature, 10), image: MAGENTA },
    ]);
    await pdf.loadingTask.destroy();
    qpdfCheck(out);
    const doc = await PDFDocument.load(out, { updateMetadata: false });
    expect(doc.getForm().getFields().map((f) => f.getName()).sort()).toEqual(['name', 'other', 'signed']);
  });

  it('keeps an empty signature field a stamp only grazes', async () => {
    const bytes = await makeFormFixture();
    const pdf = await parsePdf(bytes);
    // Overlapping the field's top-left corner, its centre outside.
    const [x0, , , y1] = FORM.emptySignature;
    const out = await burnStamps(bytes, pdf, [{ page: 1, x: x0 - 40, y: 842 - y1 - 20, width: 60, height: 30, image: MAGENTA }]);
    await pdf.loadingTask.destroy();
    const doc = await PDFDocument.load(out, { updateMetadata: false });
    expect(doc.getForm().getFields().map((f) => f.getName())).toContain('sign here');
  });

  it('lands a flattened field and the stamp together on a rotated page', async () => {
    const bytes = await makeFormFixture(90);
    const pdf = await parsePdf(bytes);
    // On the page turned by 90° the field's user-space rectangle [100 600 300 640]
    // shows at x 600…640, y 100…300.
    const rect = { x: 605, y: 110, width: 30, height: 180 };
    const out = await burnStamps(bytes, pdf, [{ page: 1, ...rect, image: MAGENTA }]);
    await pdf.loadingTask.destroy();
    qpdfCheck(out);
    const [picture] = renderPages(out, 72);
    expectInk(picture, 1, rect);
    const field = findBox(picture, close(FORM_COLOURS.field))!;
    // Both fields are orange: the stamped one from y 100, the other to 500.
    expect([field.left, field.top, field.bottom]).toEqual([600, 100, 500]);
  });
});

describe('a filled field without an appearance of its own', () => {
  it('gets one made before it is drawn beneath the stamp', async () => {
    const doc = await PDFDocument.load(await makeFormFixture(), { updateMetadata: false });
    const name = doc.getForm().getTextField('name');
    const widget = name.acroField.getWidgets()[0];
    widget.dict.delete(PDFName.of('AP'));
    name.setText('Filled');
    widget.dict.delete(PDFName.of('AP'));
    const bytes = await doc.save({ updateFieldAppearances: false });
    const pdf = await parsePdf(bytes);
    // The stamp on the field's right end; the value is written at its left.
    const stamp = { page: 1, x: 250, y: 842 - 638, width: 45, height: 36, image: MAGENTA };
    const out = await burnStamps(bytes, pdf, [stamp]);
    await pdf.loadingTask.destroy();
    qpdfCheck(out);
    expect(await fieldValues(out)).not.toContain('Widget:name=Filled');
    const [picture] = renderPages(out, 72);
    let dark = 0;
    for (let y = 842 - FORM.name[3]; y < 842 - FORM.name[1]; y++) {
      for (let x = FORM.name[0]; x < 250; x++) {
        const i = (y * picture.width + x) * 3;
        if (picture.rgb[i] < 80 && picture.rgb[i + 1] < 80 && picture.rgb[i + 2] < 80) dark++;
      }
    }
    expect(dark, 'the value’s text').toBeGreaterThan(20);
    expectInk(picture, 1, stamp);
  });
});

describe('corpus forms', () => {
  it.each([
    ['qpdf_form-fields-and-annotations.pdf'],
    ['pdfjs_annotation-text-widget.pdf'],
    ['pdflib_fancy_fields.pdf'],
    ['qpdf_annotations-rotated-90.pdf'],
    ['enc_aes256_owner_only.pdf'],
  ])('%s: a stamp on each field shows; the rest keep their values', { timeout: 60_000 }, async (file) => {
    const bytes = corpusBytes(file);
    const pdf = await parsePdf(bytes);
    const page = await pdf.getPage(1);
    const viewport = page.getViewport({ scale: 1 });
    const widgets = (await page.getAnnotations()).filter((a) => a.subtype === 'Widget' && a.fieldName);
    // A stamp in the middle of the first field with a value.
    const target = widgets.find((w) => typeof w.fieldValue === 'string' && w.fieldValue)!;
    const [x0, y0] = viewport.convertToViewportPoint(target.rect[0], target.rect[1]);
    const [x1, y1] = viewport.convertToViewportPoint(target.rect[2], target.rect[3]);
    const box = { x: Math.min(x0, x1), y: Math.min(y0, y1), width: Math.abs(x1 - x0), height: Math.abs(y1 - y0) };
    const rect = { x: box.x + box.width / 4, y: box.y + box.height / 4, width: box.width / 2, height: box.height / 2 };
    const out = await burnStamps(bytes, pdf, [{ page: 1, ...rect, image: MAGENTA }]);
    await pdf.loadingTask.destroy();
    qpdfCheck(out);

    const [picture] = renderPages(out, 144);
    expectInk(picture, 2, rect);

    const before = await fieldValues(bytes);
    const after = await fieldValues(out);
    // Only the stamped field's widget is gone.
    const removed = before.filter((v) => !after.includes(v));
    expect(removed).toEqual([`Widget:${target.fieldName}=${target.fieldValue}`]);
    expect(after.filter((v) => v.startsWith('Link:'))).toEqual(before.filter((v) => v.startsWith('Link:')));

    const doc = await PDFDocument.load(out, { updateMetadata: false, password: '' });
    const fields = doc.catalog.lookup(PDFName.of('AcroForm'), PDFDict).lookup(PDFName.of('Fields'), PDFArray);
    expect(fields.size()).toBeGreaterThan(0);
  });
});
