// A one-page form made with pdf-lib, for tests of what the page's own
// annotations do around stamps: two filled text fields with opaque
// backgrounds, a free-text note whose appearance is drawn at twice its box,
// a link, an empty signature field and one that carries a signature.
import {
  PDFDocument,
  PDFHexString,
  PDFString,
  StandardFonts,
  degrees,
  rgb,
  type PDFPage,
} from '@cantoo/pdf-lib';

/** Rectangles in the page's user space: [left, bottom, right, top]. */
export const FORM = {
  size: [595, 842] as const,
  name: [100, 600, 300, 640],
  other: [350, 600, 500, 630],
  note: [100, 450, 300, 500],
  link: [100, 300, 200, 320],
  emptySignature: [300, 100, 500, 160],
  signedSignature: [300, 200, 500, 260],
} as const;

/** Colours the fixture paints, for finding them in renderings. */
export const FORM_COLOURS = {
  field: [255, 160, 0] as const, // orange field backgrounds
  note: [0, 90, 255] as const, // the free-text note's fill
};

function addWidget(doc: PDFDocument, page: PDFPage, entries: Record<string, unknown>) {
  const ref = doc.context.register(doc.context.obj({ Type: 'Annot', Subtype: 'Widget', F: 4, P: page.ref, ...entries }));
  page.node.addAnnot(ref);
  doc.getForm().acroForm.addField(ref);
  return ref;
}

export async function makeFormFixture(rotation = 0): Promise<Uint8Array> {
  const doc = await PDFDocument.create({ updateMetadata: false });
  const page = doc.addPage([...FORM.size]);
  page.setRotation(degrees(rotation));
  const font = await doc.embedFont(StandardFonts.Helvetica);
  page.drawText('Contract', { x: 100, y: 760, size: 24, font });
  const form = doc.getForm();

  const [r, g, b] = FORM_COLOURS.field.map((c) => c / 255);
  for (const [field, value, rect] of [
    ['name', 'Hello', FORM.name],
    ['other', 'Keep me', FORM.other],
  ] as const) {
    const text = form.createTextField(field);
    text.setText(value);
    text.addToPage(page, {
      x: rect[0],
      y: rect[1],
      width: rect[2] - rect[0],
      height: rect[3] - rect[1],
      backgroundColor: rgb(r, g, b),
      borderWidth: 0,
      font,
    });
  }

  // The note's appearance is 100 × 25 and shown stretched over its 200 × 50 box.
  const [nr, ng, nb] = FORM_COLOURS.note.map((c) => (c / 255).toFixed(3));
  const appearance = doc.context.register(
    doc.context.stream(`${nr} ${ng} ${nb} rg 0 0 100 25 re f`, {
      Type: 'XObject',
      Subtype: 'Form',
      BBox: [0, 0, 100, 25],
    }),
  );
  page.node.addAnnot(
    doc.context.register(
      doc.context.obj({
        Type: 'Annot',
        Subtype: 'FreeText',
        Rect: [...FORM.note],
        Contents: PDFString.of('Note'),
        DA: PDFString.of('/Helv 12 Tf 0 g'),
        F: 4,
        AP: { N: appearance },
      }),
    ),
  );

  page.node.addAnnot(
    doc.context.register(
      doc.context.obj({
        Type: 'Annot',
        Subtype: 'Link',
        Rect: [...FORM.link],
        Border: [0, 0, 0],
        A: { S: 'URI', URI: PDFString.of('https://example.org/') },
      }),
    ),
  );

  addWidget(doc, page, { FT: 'Sig', T: PDFString.of('sign here'), Rect: [...FORM.emptySignature] });
  const value = doc.context.register(
    doc.context.obj({
      Type: 'Sig',
      Filter: 'Adobe.PPKLite',
      SubFilter: 'adbe.pkcs7.detached',
      ByteRange: [0, 0, 0, 0],
      Contents: PDFHexString.of('00'.repeat(16)),
    }),
  );
  addWidget(doc, page, { FT: 'Sig', T: PDFString.of('signed'), Rect: [...FORM.signedSignature], V: value });
  return doc.save();
}
