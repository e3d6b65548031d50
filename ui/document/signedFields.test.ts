import { describe, expect, it } from 'vitest';
import { signedSignatureWidgets } from './signedFields';
import { makeFormFixture } from './testing/formFixture';
import { corpusBytes, parsePdf } from './testing/pdfTools';

async function sigWidgets(bytes: Uint8Array) {
  const pdf = await parsePdf(bytes);
  const annotations = await (await pdf.getPage(1)).getAnnotations();
  await pdf.loadingTask.destroy();
  return Object.fromEntries(annotations.filter((a) => a.fieldType === 'Sig').map((a) => [a.fieldName, a.id as string]));
}

describe('signedSignatureWidgets', () => {
  it('names the widget of a signed field in PDF.js terms, and not the empty one', async () => {
    const bytes = await makeFormFixture();
    const ids = await sigWidgets(bytes);
    expect([...(await signedSignatureWidgets(bytes))!]).toEqual([ids['signed']]);
  });

  it('finds nothing signed in a file without signatures', async () => {
    expect(await signedSignatureWidgets(corpusBytes('pdflib_with_signature.pdf'))).toEqual(new Set());
  });

  it('answers null when a file that holds a signature cannot be read', async () => {
    const bytes = new TextEncoder().encode('%PDF-1.7\n<< /ByteRange [0 1 2 3] >>\n');
    expect(await signedSignatureWidgets(bytes)).toBeNull();
  });
});
