import { newId } from '@/foundation/helpers';
import type { LocalizedText } from '@/foundation/i18n';
import { createStore } from '@/foundation/store';
import { describeOpenError, loadPdf, PdfPasswordError, readPageSizes, releasePdf } from './pdf';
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

// Load tickets: every load and every close takes the next number, and only the
// holder of the latest number may write its outcome. A superseded load
// releases what it parsed, so each parsed document is released exactly once.
let ticket = 0;

async function load(file: DocumentFile, password: string | undefined): Promise<void> {
  const mine = ++ticket;
  const previous = store.get().pdf;
  store.set({
    file,
    status: 'loading',
    error: null,
    stamps: [],
    selectedId: null,
    password,
    passwordWrong: false,
  });
  let parsed: ParsedPdf | null = null;
  try {
    parsed = await loadPdf(file.bytes, password);
    // No point reading thousands of page sizes for a load nobody waits for.
    if (mine !== ticket) {
      releasePdf(parsed);
      return;
    }
    const sizes = await readPageSizes(parsed);
    if (mine !== ticket) {
      releasePdf(parsed);
      return;
    }
    if (previous && previous !== parsed) releasePdf(previous);
    store.set((s) => ({ pdf: parsed, sizes, status: 'ready', generation: s.generation + 1 }));
  } catch (error) {
    // A document that parsed but whose pages could not be read is ours to free.
    releasePdf(parsed);
    if (mine !== ticket) return;
    releasePdf(previous);
    if (error instanceof PdfPasswordError) {
      store.set({ status: 'password', pdf: null, passwordWrong: error.incorrect });
    } else {
      console.warn('open pdf:', error);
      store.set({ status: 'error', error: describeOpenError(error), pdf: null });
    }
  }
}

// The stamp actions are plain list edits. The store validates nothing:
// callers keep stamps inside their page and within their size limits.
export const DocumentStore = {
  ...store,
  /** Loads a document without a password. Never fails: the outcome is `status`. */
  open(file: DocumentFile): Promise<void> {
    return load(file, undefined);
  },
  /** Loads the current file again with a password; nothing without a file. */
  async unlock(password: string): Promise<void> {
    const { file } = store.get();
    if (file) await load(file, password);
  },
  /** Forgets the document; a load still in flight is discarded when it ends. */
  close() {
    ticket++;
    releasePdf(store.get().pdf);
    store.set({
      file: null,
      pdf: null,
      sizes: [],
      status: 'idle',
      error: null,
      stamps: [],
      selectedId: null,
      password: undefined,
    });
  },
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
