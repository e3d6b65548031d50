// Exports of the open document: page images (one page, or all pages in a
// ZIP archive) showing the stamps, and the document's text.
import { zipSync, type ZipOptions } from 'fflate';
import type { PDFDocumentProxy } from 'pdfjs-dist';
import { platform, FORMATS, type SavedFile } from '@/foundation/platform';
import { runBusy, showToast } from '@/foundation/kit';
import { LanguageStore, type LocalizedText } from '@/foundation/i18n';
import { documentText } from './documentText';
import { DocumentStore } from './DocumentStore';
import { archiveName, entryName, pageImageName, textName } from './outputNames';
import { loadPdf, PAGE_RENDERING, paintLinkBorders, releasePdf } from './pdf';
import { buildSignedBytes, nearPath, NO_DOCUMENT, revealAction, same } from './saving';

export { documentText } from './documentText';

export const EXPORTING: LocalizedText = { he: 'מייצא…', en: 'Exporting…' };
const SAVED: LocalizedText = { he: 'הקובץ נשמר', en: 'Saved' };
const EXPORT_FAILED: LocalizedText = { he: 'הייצוא נכשל', en: "Couldn't export" };
const NO_TEXT: LocalizedText = { he: 'אין במסמך טקסט לייצוא', en: 'The document has no text to export' };
const PROBABLY_SCAN: LocalizedText = {
  he: 'כנראה שזו סריקה (תמונות של עמודים)',
  en: 'It is probably a scan (pictures of pages)',
};

export type ImageFormat = 'png' | 'jpeg';

const PIXELS_PER_INCH = 200;
export const MAX_PIXELS = 40_000_000;
const JPEG_QUALITY = 0.92;

/** Render scale for a page of `width` × `height` points: 200 pixels per
 *  inch, lowered so the picture holds at most about 40 million pixels. */
export function imageScale(width: number, height: number): number {
  const scale = PIXELS_PER_INCH / 72;
  const area = width * height;
  return area * scale * scale > MAX_PIXELS ? Math.sqrt(MAX_PIXELS / area) : scale;
}

/** Runs `task` with a parsed document that shows the stamps: the open one
 *  when there are none, otherwise a temporary parse of the signed bytes. */
export async function withRenderedDocument<T>(task: (pdf: PDFDocumentProxy) => Promise<T>): Promise<T> {
  const ready = DocumentStore.ready();
  if (!ready) throw new Error(NO_DOCUMENT);
  const { pdf, stamps, password } = ready;
  if (stamps.length === 0) return task(pdf);
  // The signed copy of a protected original keeps its password.
  const rendered = await loadPdf(await buildSignedBytes(), password);
  try {
    return await task(rendered);
  } finally {
    releasePdf(rendered);
  }
}

/** One page as PNG or JPEG bytes, on white. */
export async function renderPageImage(
  pdf: PDFDocumentProxy,
  pageNumber: number,
  format: ImageFormat,
): Promise<Uint8Array> {
  const page = await pdf.getPage(pageNumber);
  const base = page.getViewport({ scale: 1 });
  const scale = imageScale(base.width, base.height);
  const canvas = document.createElement('canvas');
  canvas.width = Math.floor(base.width * scale);
  canvas.height = Math.floor(base.height * scale);
  const context = canvas.getContext('2d');
  if (!context) throw new Error('image');
  context.fillStyle = '#ffffff';
  context.fillRect(0, 0, canvas.width, canvas.height);
  try {
    const viewport = page.getViewport({ scale });
    await page.render({ canvas, canvasContext: context, viewport, background: '#ffffff', ...PAGE_RENDERING }).promise;
    await paintLinkBorders(page, canvas, viewport);
    const blob = await new Promise<Blob | null>((resolve) =>
      canvas.toBlob(resolve, `image/${format}`, JPEG_QUALITY),
    );
    if (!blob) throw new Error('image');
    return new Uint8Array(await blob.arrayBuffer());
  } finally {
    // Give the pixels back at once; an archive renders many pages in a row.
    canvas.width = 0;
    canvas.height = 0;
  }
}

/** A ZIP archive of stored (uncompressed) entries, in the given order,
 *  dated `time`. Names are written in UTF-8, flagged when not plain ASCII. */
export function packStored(entries: ReadonlyArray<readonly [string, Uint8Array]>, time: Date): Uint8Array {
  const files: Record<string, [Uint8Array, ZipOptions]> = {};
  for (const [name, bytes] of entries) {
    if (name in files) throw new Error(`duplicate entry ${name}`);
    files[name] = [bytes, { level: 0, mtime: time }];
  }
  return zipSync(files);
}

function announce(saved: SavedFile | null | undefined) {
  if (!saved) return;
  showToast('success', SAVED, { body: same(saved.name), action: revealAction(saved, 'export:') });
}

/** Exports one page (`which`, counted from 1), or all pages in one archive,
 *  as images. */
export async function exportImages(format: ImageFormat, which: number | 'all'): Promise<void> {
  const ready = DocumentStore.ready();
  if (!ready) return;
  const { file } = ready;
  await runBusy(EXPORTING, async () => {
    try {
      const lang = LanguageStore.get().lang;
      const ext = format === 'png' ? '.png' : '.jpg';
      const pageCount = ready.pdf.numPages;
      let saved: SavedFile | null;
      if (which !== 'all' || pageCount === 1) {
        const page = which === 'all' ? 1 : which;
        const bytes = await withRenderedDocument((pdf) => renderPageImage(pdf, page, format));
        saved = await platform.saveFile(
          bytes,
          pageImageName(file.name, lang, page, ext),
          format === 'png' ? FORMATS.png : FORMATS.jpeg,
          nearPath(file),
        );
      } else {
        const archive = await withRenderedDocument(async (pdf) => {
          const entries: [string, Uint8Array][] = [];
          for (let page = 1; page <= pdf.numPages; page++) {
            entries.push([entryName(file.name, lang, page, pdf.numPages, ext), await renderPageImage(pdf, page, format)]);
          }
          return packStored(entries, new Date());
        });
        saved = await platform.saveFile(archive, archiveName(file.name, lang), FORMATS.zip, nearPath(file));
      }
      announce(saved);
    } catch (error) {
      console.warn('export:', error);
      showToast('error', EXPORT_FAILED);
    }
  });
}

/** Writes the document's text as a UTF-8 file. Stamps are not part of it. */
export async function exportText(): Promise<void> {
  const ready = DocumentStore.ready();
  if (!ready) return;
  const { file, pdf } = ready;
  await runBusy(EXPORTING, async () => {
    try {
      const text = await documentText(pdf);
      if (!text) {
        showToast('info', NO_TEXT, { body: PROBABLY_SCAN });
        return;
      }
      const bytes = new TextEncoder().encode(`\uFEFF${text}\n`);
      announce(await platform.saveFile(bytes, textName(file.name), FORMATS.txt, nearPath(file)));
    } catch (error) {
      console.warn('export:', error);
      showToast('error', EXPORT_FAILED);
    }
  });
}
