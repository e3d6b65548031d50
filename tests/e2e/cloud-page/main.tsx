// Test-only page: the whole application frame in its desktop variant (cloud
// on) against the reference service named by `?server=`, with the stores
// reachable from the test. `?pdf=<name>` opens a local file from this folder.
// Never shipped.
import './bridge';
import '@fontsource-variable/heebo';
import '@/foundation/theme.css';
import { GlobalWorkerOptions } from 'pdfjs-dist';
import workerUrl from 'pdfjs-dist/build/pdf.worker.min.mjs?url';
import { createRoot } from 'react-dom/client';
import { DocumentStore } from '@/document/DocumentStore';
import { openDocument } from '@/document/opening';
import { bindDocumentLanguage } from '@/foundation/i18n';
import { AssistantStore } from '@/cloud/AssistantStore';
import { AuthStore } from '@/cloud/AuthStore';
import { ServerStore } from '@/cloud/ServerStore';
import { Root } from '@/frame/Root';
import { UpdateStore } from '@/frame/UpdateStore';
import { ViewStore } from '@/viewer/ViewStore';

GlobalWorkerOptions.workerSrc = workerUrl;
bindDocumentLanguage();
const params = new URLSearchParams(location.search);
const server = params.get('server');
if (server) ServerStore.setServer(server);
Object.assign(window, { stores: { DocumentStore, ViewStore, AuthStore, AssistantStore, UpdateStore } });
createRoot(document.getElementById('root')!).render(<Root />);

const pdf = params.get('pdf');
if (pdf) {
  void fetch('/' + pdf)
    .then((r) => r.arrayBuffer())
    .then((buf) => openDocument({ name: pdf, bytes: new Uint8Array(buf), origin: { kind: 'local' } }));
}
