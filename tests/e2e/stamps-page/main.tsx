// Test-only page: the page column with its stamp overlays, the window keys and
// the direction gesture, without the rest of the frame. Opens `?pdf=<name>`
// from this folder. Never shipped.
import '@/foundation/fonts.css';
import '@/foundation/theme.css';
import { GlobalWorkerOptions } from 'pdfjs-dist';
import workerUrl from 'pdfjs-dist/build/pdf.worker.min.mjs?url';
import { createRoot } from 'react-dom/client';
import { DocumentStore } from '@/document/DocumentStore';
import { installDirectionGesture } from '@/foundation/directionGesture';
import { bindDocumentLanguage, setLang } from '@/foundation/i18n';
import { useStore } from '@/foundation/store';
import { installShortcuts } from '@/frame/shortcuts';
import * as signatureRaster from '@/signatures/rasterize';
import * as textBox from '@/document/textBox';
import { DocumentViewer } from '@/viewer/DocumentViewer';
import { ViewStore } from '@/viewer/ViewStore';

GlobalWorkerOptions.workerSrc = workerUrl;

bindDocumentLanguage();

installDirectionGesture();
installShortcuts({ openFromDialog: async () => {}, saveDocument: async () => {}, closeDocument: async () => {} });

/** Size of a stamp picture and the box of its ink (alpha above 8), in pixels. */
async function inkBox(dataUrl: string) {
  const img = new Image();
  img.src = dataUrl;
  await img.decode();
  const c = document.createElement('canvas');
  c.width = img.naturalWidth;
  c.height = img.naturalHeight;
  const ctx = c.getContext('2d')!;
  ctx.drawImage(img, 0, 0);
  const data = ctx.getImageData(0, 0, c.width, c.height).data;
  let left = c.width, right = -1, top = c.height, bottom = -1;
  for (let y = 0; y < c.height; y++)
    for (let x = 0; x < c.width; x++)
      if (data[(y * c.width + x) * 4 + 3] > 8) {
        left = Math.min(left, x);
        right = Math.max(right, x);
        top = Math.min(top, y);
        bottom = Math.max(bottom, y);
      }
  return { width: c.width, height: c.height, left, right, top, bottom };
}

const rasterize = { ...signatureRaster, ...textBox };
Object.assign(window, { stores: { DocumentStore, ViewStore }, rasterize, setLang, inkBox });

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
