// Test builds only (`vite build --mode test`): lets browser tests reach the
// stores and image routines. The shipped build never includes this module.
import { DocumentStore } from '@/document/DocumentStore';
import { setLang } from '@/foundation/i18n';
import * as rasterize from '@/signatures/rasterize';
import { ViewStore } from './ViewStore';

declare global {
  interface Window {
    __quilloTest?: {
      DocumentStore: typeof DocumentStore;
      ViewStore: typeof ViewStore;
      rasterize: typeof rasterize;
      setLang: typeof setLang;
    };
  }
}

export function installTestHook(): void {
  window.__quilloTest = { DocumentStore, ViewStore, rasterize, setLang };
}
