import { AnnotationMode, getDocument, type PDFDocumentProxy } from 'pdfjs-dist';
import type { LocalizedText } from '@/foundation/i18n';
import type { PageSize } from './types';

/** A PDF needs a password (`incorrect` false) or the given one was rejected. */
export class PdfPasswordError extends Error {
  readonly incorrect: boolean;
  constructor(incorrect: boolean) {
    super(incorrect ? 'incorrect password' : 'password required');
    this.name = 'PdfPasswordError';
    this.incorrect = incorrect;
  }
}

/** How pages are painted: every annotation, form fields included, drawn from
 *  the file's own appearances into the page's canvas, as other viewers show
 *  it. The interface edits no form fields, so there is no form layer above. */
export const PAGE_RENDERING = { annotationMode: AnnotationMode.ENABLE } as const;

// PDF.js's PasswordResponses.INCORRECT_PASSWORD.
const INCORRECT_PASSWORD = 2;

// Data files PDF.js fetches on demand; served from the interface's own files.
const DATA_OPTIONS = {
  cMapUrl: '/pdfjs/cmaps/',
  cMapPacked: true,
  standardFontDataUrl: '/pdfjs/standard_fonts/',
  wasmUrl: '/pdfjs/wasm/',
  iccUrl: '/pdfjs/iccs/',
};

/** Parses PDF bytes. PDF.js takes ownership of (and detaches) the buffer it is
 *  given, so it always gets a copy: the caller's bytes stay intact. */
export async function loadPdf(bytes: Uint8Array, password?: string): Promise<PDFDocumentProxy> {
  const task = getDocument({
    data: bytes.slice(),
    ...(password !== undefined ? { password } : {}),
    ...DATA_OPTIONS,
  });
  try {
    return await task.promise;
  } catch (error) {
    if ((error as { name?: string } | null)?.name === 'PasswordException') {
      throw new PdfPasswordError((error as { code?: number }).code === INCORRECT_PASSWORD);
    }
    throw error;
  }
}

/** Frees the document in the worker. Failures are of no interest. */
export function releasePdf(pdf: PDFDocumentProxy | null | undefined): void {
  if (!pdf) return;
  try {
    pdf.loadingTask.destroy().catch(() => {});
  } catch {
    // already gone
  }
}

// Pages are requested in groups so thousands of pages never flood the worker.
export const SIZE_GROUP = 16;

/** The size of every page at scale 1 with the page's own rotation applied. */
export async function readPageSizes(pdf: Pick<PDFDocumentProxy, 'numPages' | 'getPage'>): Promise<PageSize[]> {
  const sizes: PageSize[] = new Array(pdf.numPages);
  for (let first = 1; first <= pdf.numPages; first += SIZE_GROUP) {
    const last = Math.min(pdf.numPages, first + SIZE_GROUP - 1);
    const group: Promise<void>[] = [];
    for (let n = first; n <= last; n++) {
      group.push(
        pdf.getPage(n).then((page) => {
          const { width, height } = page.getViewport({ scale: 1 });
          sizes[n - 1] = { width, height };
        }),
      );
    }
    await Promise.all(group);
  }
  return sizes;
}

export function describeOpenError(error: unknown): LocalizedText {
  if ((error as { name?: string } | null)?.name === 'InvalidPDFException') {
    return { he: 'הקובץ פגום או שאינו קובץ PDF', en: 'The file is damaged or not a PDF' };
  }
  return { he: 'לא ניתן לפתוח את הקובץ', en: "The file couldn't be opened" };
}
