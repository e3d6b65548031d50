// Test-only page: the page column with its stamp overlays, the window keys and
// the direction gesture, without the rest of the frame. Opens `?pdf=<name>`
// from this folder. Never shipped.
import '@fontsource-variable/heebo';
import '@fontsource/caveat/500.css';
import '@fontsource/amatic-sc/700.css';
import '@/foundation/theme.css';
import { GlobalWorkerOptions } from 'pdfjs-dist';
import workerUrl from 'pdfjs-dist/build/pdf.worker.min.mjs?url';
import { createRoot } from 'react-dom/client';
import { DocumentStore } from '@/document/DocumentStore';
import { installDirectionGesture } from '@/foundation/directionGesture';
import { LanguageStore, setLang, textDirection } from '@/foundation/i18n';
import { useStore } from '@/foundation/store';
import { installShortcuts } from '@/frame/shortcuts';
import * as rasterize from '@/signatures/rasterize';
import { DocumentViewer } from '@/viewer/DocumentViewer';
import { ViewStore } from '@/viewer/ViewStore';

GlobalWorkerOptions.workerSrc = workerUrl;

const bindLang = () => {
  const { lang } = LanguageStore.get();
  document.documentElement.lang = lang;
  document.documentElement.dir = textDirection(lang);
};
bindLang();
LanguageStore.subscribe(bindLang);

installDirectionGesture();
installShortcuts({ openFromDialog: async () => {}, saveDocument: async () => {}, closeDocument: async () => {} });

Object.assign(window, { stores: { DocumentStore, ViewStore }, rasterize, setLang });

function Page() {
  const ready = useStore(DocumentStore, (s) => s.status === 'ready');
  return (
    <div style={{ height: '100vh', display: 'flex' }}>
      {ready && <DocumentViewer />}
    </div>
  );
}

createRoot(document.getElementById('root')!).render(<Page />);

const pdf = new URLSearchParams(location.search).get('pdf');
if (pdf) {
  void fetch('/' + pdf)
    .then((r) => r.arrayBuffer())
    .then((buf) => DocumentStore.open({ name: pdf, bytes: new Uint8Array(buf), origin: { kind: 'local' } }));
}
