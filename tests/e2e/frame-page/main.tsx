// Test-only page: the whole application frame, as the app boots it, with the
// document and view stores reachable from the test. Opens `?pdf=<name>` from
// this folder. Never shipped.
import '@/foundation/fonts.css';
import '@/foundation/theme.css';
import { GlobalWorkerOptions } from 'pdfjs-dist';
import workerUrl from 'pdfjs-dist/build/pdf.worker.min.mjs?url';
import { createRoot } from 'react-dom/client';
import { DocumentStore } from '@/document/DocumentStore';
import { openDocument } from '@/document/opening';
import { bindDocumentLanguage } from '@/foundation/i18n';
import { Root } from '@/frame/Root';
import { ViewStore } from '@/viewer/ViewStore';
import { platform } from '@/foundation/platform';

GlobalWorkerOptions.workerSrc = workerUrl;
bindDocumentLanguage();
Object.assign(window, { stores: { DocumentStore, ViewStore, platform } });
createRoot(document.getElementById('root')!).render(<Root />);

const pdf = new URLSearchParams(location.search).get('pdf');
if (pdf) {
  void fetch('/' + pdf)
    .then((r) => r.arrayBuffer())
    .then((buf) => openDocument({ name: pdf, bytes: new Uint8Array(buf), origin: { kind: 'local' } }));
}
