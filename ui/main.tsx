// The start page's entry.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from '@/frame/App';
import { prepareInterface } from '@/foundation/startup';
import { prepareNextPdfWorker } from '@/document/pdf';

prepareInterface();
prepareNextPdfWorker();
createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
