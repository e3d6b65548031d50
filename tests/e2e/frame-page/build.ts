// Builds the test-only frame page, with a corpus document beside it.
import { buildTestPage } from '../testPage';

export const FRAME_DOCUMENT = 'he_basic_david.pdf';
export const FRAME_PAGES_DOCUMENT = 'pdfjs_tracemonkey.pdf';

export const buildFramePage = () =>
  buildTestPage(import.meta.dirname, { documents: [FRAME_DOCUMENT, FRAME_PAGES_DOCUMENT] });
