// Which signature fields of a document already carry a digital signature.
// PDF.js reports signature fields without their value, so the file itself is
// read: with pdf-lib, and only when the bytes hold a signature at all.
import { PDFDict, PDFDocument, PDFName, PDFSignature, type PDFRef } from '@cantoo/pdf-lib';
import { indexOfBytes } from './appendedUpdate';

// A digital signature's dictionary names the bytes it covers; it sits
// uncompressed in the file, since the signature covers the file's bytes.
const BYTE_RANGE = '/ByteRange';

/** The PDF.js annotation id of an object ("12R", or "12R3" for generation 3). */
export function annotationId(ref: PDFRef): string {
  return `${ref.objectNumber}R${ref.generationNumber ? ref.generationNumber : ''}`;
}

/** Ids (as PDF.js names annotations) of the widgets of every signed
 *  signature field; null when the file cannot be read for it, in which case
 *  no field may be taken for unsigned. */
export async function signedSignatureWidgets(bytes: Uint8Array, password?: string): Promise<Set<string> | null> {
  if (indexOfBytes(bytes, BYTE_RANGE) < 0) return new Set();
  try {
    const doc = await PDFDocument.load(bytes, { password: password ?? '', updateMetadata: false });
    const ids = new Set<string>();
    const acroForm = doc.catalog.lookupMaybe(PDFName.of('AcroForm'), PDFDict);
    if (!acroForm) return ids;
    for (const field of doc.getForm().getFields()) {
      if (!(field instanceof PDFSignature) || field.acroField.V() === undefined) continue;
      for (const widget of field.acroField.getWidgets()) {
        const ref = doc.context.getObjectRef(widget.dict);
        if (ref) ids.add(annotationId(ref));
      }
    }
    return ids;
  } catch {
    return null;
  }
}
