import { describe, expect, it, vi } from 'vitest';
import { readFileSync } from 'node:fs';
import { PDFDocument, degrees } from '@cantoo/pdf-lib';

// The real parser, in its build meant for Node.
vi.mock('pdfjs-dist', () => import('pdfjs-dist/legacy/build/pdf.mjs'));

const { loadPdf, prepareNextPdfWorker, readPageSizes, releasePdf, PdfPasswordError } = await import('./pdf');
const { DocumentStore } = await import('./DocumentStore');

const corpus = (name: string) => new Uint8Array(readFileSync(new URL(`../../../shared/corpus/${name}`, import.meta.url)));

async function twoPages(): Promise<Uint8Array> {
  const doc = await PDFDocument.create();
  doc.addPage([200, 300]);
  doc.addPage([200, 300]).setRotation(degrees(90));
  return doc.save();
}

describe('loadPdf', () => {
  it('reads sizes with each page rotation applied and leaves the bytes intact', async () => {
    const bytes = await twoPages();
    const before = bytes.slice();
    const pdf = await loadPdf(bytes);
    expect(await readPageSizes(pdf)).toEqual([
      { width: 200, height: 300 },
      { width: 300, height: 200 },
    ]);
    expect(bytes.byteLength).toBe(before.byteLength);
    expect(bytes).toEqual(before);
    releasePdf(pdf);
    releasePdf(null);
  });

  it.each([
    [undefined, false],
    ['wrong', true],
  ])('maps a password refusal (given %s) to PdfPasswordError incorrect=%s', async (password, incorrect) => {
    const error = await loadPdf(corpus('enc_aes256_user.pdf'), password).catch((e) => e);
    expect(error).toBeInstanceOf(PdfPasswordError);
    expect(error).toMatchObject({ name: 'PdfPasswordError', incorrect });
  });

  it('opens an encrypted file with its password', async () => {
    const pdf = await loadPdf(corpus('enc_aes256_user.pdf'), 'aes256');
    expect(pdf.numPages).toBe(1);
    releasePdf(pdf);
  });

  it('hands each document a worker started ahead, which ends with that document alone', async () => {
    const settle = () => new Promise((done) => setTimeout(done, 10));
    prepareNextPdfWorker();
    await settle();
    const first = await loadPdf(await twoPages());
    await settle();
    const refused = await loadPdf(corpus('enc_aes256_user.pdf')).catch((e) => e);
    expect(refused).toBeInstanceOf(PdfPasswordError);
    await settle();
    const second = await loadPdf(await twoPages());
    releasePdf(first);
    await settle();
    expect(await readPageSizes(second)).toHaveLength(2);
    releasePdf(second);
  });

  it('lets other failures through unchanged', async () => {
    const error = await loadPdf(new TextEncoder().encode('just some notes, not a PDF')).catch((e) => e);
    expect(error.name).toBe('InvalidPDFException');
  });
});

describe('readPageSizes', () => {
  it('asks for 33 pages in groups of 16, 16 and 1, one group at a time', async () => {
    const groups: number[][] = [];
    let inFlight: number[] = [];
    const pdf = {
      numPages: 33,
      getPage(n: number) {
        inFlight.push(n);
        return new Promise<{ getViewport(): { width: number; height: number } }>((resolve) =>
          setTimeout(() => {
            if (inFlight.length) groups.push(inFlight);
            inFlight = [];
            resolve({ getViewport: () => ({ width: n, height: 2 * n }) });
          }, 0),
        );
      },
    };
    const sizes = await readPageSizes(pdf as never);
    expect(groups.map((g) => g.length)).toEqual([16, 16, 1]);
    expect(groups[1][0]).toBe(17);
    expect(sizes[32]).toEqual({ width: 33, height: 66 });
  });
});

describe('DocumentStore with the real parser', () => {
  it('walks a protected file from password to ready', async () => {
    const bytes = corpus('enc_aes256_user.pdf');
    await DocumentStore.open({ name: 'enc.pdf', bytes, origin: { kind: 'local' } });
    expect(DocumentStore.get()).toMatchObject({ status: 'password', passwordWrong: false });
    await DocumentStore.unlock('nope');
    expect(DocumentStore.get()).toMatchObject({ status: 'password', passwordWrong: true });
    await DocumentStore.unlock('aes256');
    expect(DocumentStore.get()).toMatchObject({ status: 'ready', passwordWrong: false });
    expect(DocumentStore.get().sizes).toHaveLength(1);
    DocumentStore.close();
  });

  it('reports a text file named .pdf as damaged or not a PDF', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await DocumentStore.open({ name: 'notes.pdf', bytes: corpus('dmg_text_file.pdf'), origin: { kind: 'local' } });
    expect(DocumentStore.get().status).toBe('error');
    expect(DocumentStore.get().error).toEqual({
      he: 'הקובץ פגום או שאינו קובץ PDF',
      en: 'The file is damaged or not a PDF',
    });
    warn.mockRestore();
  });
});
