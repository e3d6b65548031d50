// Test-only page: the saving and export modules with the real canvas, fonts
// and PDF.js worker, reachable from tests through `window.saving`. Never shipped.
import '@fontsource-variable/heebo';
import '@/foundation/theme.css';
import '@/viewer/stamps.css';
import { GlobalWorkerOptions } from 'pdfjs-dist';
import workerUrl from 'pdfjs-dist/build/pdf.worker.min.mjs?url';
import { DocumentStore } from '@/document/DocumentStore';
import * as saving from '@/document/saving';
import * as exporting from '@/document/exporting';
import { platform } from '@/foundation/platform';
import { ToastStore } from '@/foundation/kit';
import { setLang } from '@/foundation/i18n';
import { textBoxStyle } from '@/document/textBox';
import { ViewStore } from '@/viewer/ViewStore';

GlobalWorkerOptions.workerSrc = workerUrl;

Object.assign(window, {
  saving: { DocumentStore, ViewStore, ToastStore, platform, setLang, textBoxStyle, ...saving, ...exporting },
});
