// Everything the page needs before its first render: fonts and tokens, the
// PDF renderer's worker, the native log forwarding and the root element's
// language. Shared by the start page and the test-only pages.
import './fonts.css';
import './theme.css';

import { GlobalWorkerOptions } from 'pdfjs-dist';
import workerUrl from 'pdfjs-dist/build/pdf.worker.min.mjs?url';
import { bindDocumentLanguage } from './i18n';
import { platform } from './platform';

let started = false;

export function prepareInterface(): void {
  if (started) return;
  started = true;
  GlobalWorkerOptions.workerSrc = workerUrl;
  // Before anything is drawn, so failures of the first render reach the native log.
  platform.init?.();
  // The root element follows the language synchronously, before the next paint.
  bindDocumentLanguage();
}
