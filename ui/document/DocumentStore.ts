import { newId } from '@/foundation/helpers';
import type { LocalizedText } from '@/foundation/i18n';
import { createStore } from '@/foundation/store';
import type { DocumentFile, NewStamp, PageSize, Stamp } from './types';

export type DocumentStatus = 'idle' | 'loading' | 'password' | 'ready' | 'error';

// The PDF.js document proxy; typed loosely here so this module stays free of
// the renderer's import (the loader owns that).
export type ParsedPdf = import('pdfjs-dist').PDFDocumentProxy;

export interface DocumentState {
  file: DocumentFile | null;
  pdf: ParsedPdf | null;
  sizes: PageSize[];
  status: DocumentStatus;
  error: LocalizedText | null;
  passwordWrong: boolean;
  password?: string;
  stamps: Stamp[];
  selectedId: string | null;
  generation: number;
}

const store = createStore<DocumentState>({
  file: null,
  pdf: null,
  sizes: [],
  status: 'idle',
  error: null,
  passwordWrong: false,
  password: undefined,
  stamps: [],
  selectedId: null,
  generation: 0,
});

// Loading (open / unlock / close) lives in the loader; the stamp actions are
// plain list edits. The store validates nothing: callers keep stamps inside
// their page and within their size limits.
export const DocumentStore = {
  ...store,
  addStamp(stamp: NewStamp): string {
    const id = newId('stm_');
    store.set((s) => ({ stamps: [...s.stamps, { ...stamp, id }], selectedId: id }));
    return id;
  },
  updateStamp(id: string, changes: Partial<Omit<Stamp, 'id'>>) {
    store.set((s) => {
      if (!s.stamps.some((st) => st.id === id)) return {};
      return { stamps: s.stamps.map((st) => (st.id === id ? { ...st, ...changes } : st)) };
    });
  },
  removeStamp(id: string) {
    store.set((s) => ({
      stamps: s.stamps.filter((st) => st.id !== id),
      selectedId: s.selectedId === id ? null : s.selectedId,
    }));
  },
  select(id: string | null) {
    store.set({ selectedId: id });
  },
  clearStamps() {
    store.set({ stamps: [], selectedId: null });
  },
};
