// The document's text for the text export: every page's PDF.js text content
// turned into lines in reading order (visualText), pages apart by a blank
// line. Text contents are requested a few pages ahead, so the renderer's
// worker reads the next pages while this thread orders the current one.
import type { PDFDocumentProxy } from 'pdfjs-dist';
import { TEXT_CONTENT_OPTIONS, extractPageText, type TextContentLike } from './visualText';

/** Pages whose text is requested before it is needed. */
export const TEXT_AHEAD = 8;

type TextSource = Pick<PDFDocumentProxy, 'numPages' | 'getPage'>;

/** The text of every page in reading order; pages apart by a blank line. */
export async function documentText(pdf: TextSource): Promise<string> {
  const requested = new Map<number, Promise<TextContentLike>>();
  const request = (n: number) => {
    if (n > pdf.numPages || requested.has(n)) return;
    const content = pdf.getPage(n).then((page) => page.getTextContent(TEXT_CONTENT_OPTIONS));
    // Awaited in page order below; a failure ahead must not go unheard
    // meanwhile as an unhandled rejection.
    content.catch(() => {});
    requested.set(n, content);
  };
  const pages: string[] = [];
  for (let n = 1; n <= pdf.numPages; n++) {
    for (let ahead = n; ahead < n + TEXT_AHEAD; ahead++) request(ahead);
    const content = await requested.get(n)!;
    requested.delete(n);
    const text = extractPageText(content);
    if (text) pages.push(text);
  }
  return pages.join('\n\n');
}
