// The page's entry: fonts and tokens, the PDF renderer's worker, the native
// log forwarding, then the application root.
import '@fontsource-variable/heebo';
import '@fontsource/caveat/500.css';
import '@fontsource/amatic-sc/700.css';
import './theme.css';

import { GlobalWorkerOptions } from 'pdfjs-dist';
import workerUrl from 'pdfjs-dist/build/pdf.worker.min.mjs?url';
import { StrictMode, type ComponentType, type ReactNode } from 'react';
import { createRoot } from 'react-dom/client';
import { bindDocumentLanguage } from './i18n';
import { platform } from './platform';

GlobalWorkerOptions.workerSrc = workerUrl;

// Before anything is drawn, so failures of the first render reach the native log.
platform.init?.();

// The root element follows the language synchronously, before the next paint.
bindDocumentLanguage();

// The application root lives in the frame; until it exists a bare badge stands in.
const frame = import.meta.glob<{ App?: ComponentType; default?: ComponentType }>('@/frame/App.tsx', { eager: true });
const App: ComponentType = Object.values(frame)[0]?.App ?? Object.values(frame)[0]?.default ?? (() => null);

async function start(): Promise<void> {
  let root: ReactNode = <App />;
  // Development aid: every kit component in both languages. Never linked from the app.
  if (location.hash === '#kit') {
    const { KitPage } = await import('./kit/KitPage');
    root = <KitPage />;
  }
  createRoot(document.getElementById('root')!).render(<StrictMode>{root}</StrictMode>);
}

void start();
