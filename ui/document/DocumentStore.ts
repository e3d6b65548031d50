import { newId } from '@/foundation/helpers';
import type { LocalizedText } from '@/foundation/i18n';
import { createStore } from '@/foundation/store';
import { amend, record, redo, sameStamps, seal, startHistory, undo, type History } from './history';
import { describeOpenError, loadPdf, openSizeReader, PdfPasswordError, readPageSizes, releasePdf } from './pdf';
import type { DocumentFile, NewStamp, PageSize, Stamp } from './types';

export type DocumentStatus = 'idle' | 'loading' | 'password' | 'ready' | 'error';

// The PDF.js document proxy; typed loosely here so this module stays free of
// the renderer's import (the loader owns that).
export type ParsedPdf = import('pdfjs-dist').PDFDocumentProxy;

/** One state of the open document for undo and redo: the file shown (a save
 *  replaces it with the signed copy) and the stamps on it. */
export interface DocumentSnapshot {
  file: DocumentFile;
  password?: string;
  stamps: Stamp[];
}

/** How a stamp change joins the history. Changes of one kind to one stamp in
 *  a row form one step until `endEdit` (a drag until the pointer is released,
 *  typing until the box loses focus, a run of arrow presses or font steps
 *  until another change); `fit` follows from another change and is no step. */
export type StampEdit = 'move' | 'text' | 'nudge' | 'font' | 'fit';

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
  /** Undo and redo of the open document; null without one. */
  history: History<DocumentSnapshot> | null;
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
  history: null,
});

function sameSnapshot(a: DocumentSnapshot, b: DocumentSnapshot): boolean {
  return a.file === b.file && sameStamps(a.stamps, b.stamps);
}

/** The state after a stamp change, with the change in the history. */
function withStamps(s: DocumentState, stamps: Stamp[], edit?: StampEdit, id?: string): Partial<DocumentState> {
  const h = s.history;
  if (!h || !s.file) return { stamps };
  const next = { file: s.file, password: s.password, stamps };
  if (edit === 'fit') return { stamps, history: amend(h, next) };
  return { stamps, history: record(h, next, sameSnapshot, edit && `${edit}:${id}`) };
}

// Load tickets: every load and every close takes the next number, and only the
// holder of the latest number may write its outcome. A load starts by
// dropping the previous parse, so the state never pairs a file with another
// file's pages; a superseded load releases what it parsed, so each parsed
// document is released exactly once.
let ticket = 0;

// Settles once every page size of the shown document has been read (or the
// document was replaced).
let sizesKnown: Promise<void> = Promise.resolve();

/** How one load ended for its caller; `overtaken` when a later load or a
 *  close took its place before it settled, so the open document is not its. */
export type LoadOutcome = 'ready' | 'password' | 'error' | 'overtaken';

/** Loads `file`. `history` is the document's history to go on with (a new
 *  one for a document just opened); once the file is shown, the stamps of its
 *  present state are put back when that state is of this file, and otherwise
 *  the file starts the present state without stamps (a saved copy). */
async function load(
  file: DocumentFile,
  password: string | undefined,
  history: History<DocumentSnapshot> = startHistory({ file, password, stamps: [] }),
): Promise<LoadOutcome> {
  const mine = ++ticket;
  releasePdf(store.get().pdf);
  store.set({
    history,
    file,
    pdf: null,
    sizes: [],
    status: 'loading',
    error: null,
    stamps: [],
    selectedId: null,
    password,
    passwordWrong: false,
  });
  let parsed: ParsedPdf | null = null;
  let sizes: PageSize[];
  try {
    parsed = await loadPdf(file.bytes, password);
    // No point reading page sizes for a load nobody waits for.
    if (mine !== ticket) {
      releasePdf(parsed);
      return 'overtaken';
    }
    // The document is shown as soon as its first page can be: every other
    // page is assumed to be the first one's size until its own is read.
    const [first] = await readPageSizes({ numPages: 1, getPage: (n) => parsed!.getPage(n) });
    if (mine !== ticket) {
      releasePdf(parsed);
      return 'overtaken';
    }
    sizes = new Array<PageSize>(parsed.numPages).fill(first);
    const shown = parsed;
    awaitFirstPaint();
    store.set((s) => {
      const h = s.history ?? history;
      const back = h.present.file === file;
      const stamps = back ? h.present.stamps : [];
      // The saved copy is the state the last change led to: what was undone
      // before the save is no longer there to redo.
      const present = { file, password, stamps };
      return {
        pdf: shown,
        sizes: sizes.slice(),
        status: 'ready',
        generation: s.generation + 1,
        stamps,
        history: back ? amend(h, present) : { ...h, present, future: [], series: null },
      };
    });
  } catch (error) {
    // A document that parsed but whose pages could not be read is ours to free.
    releasePdf(parsed);
    if (mine !== ticket) return 'overtaken';
    if (error instanceof PdfPasswordError) {
      store.set({ status: 'password', passwordWrong: error.incorrect });
      return 'password';
    }
    console.warn('open pdf:', error);
    store.set({ status: 'error', error: describeOpenError(error) });
    return 'error';
  }
  const rest = readRemainingSizes(parsed, file.bytes, password, sizes, mine);
  sizesKnown = rest;
  await rest;
  return mine === ticket ? 'ready' : 'overtaken';
}

// Work that competes with drawing the first page waits until a picture of a
// page is on screen: the other pages' sizes, the thumbnails. Where nothing
// paints (no display) it goes ahead at once; where no page gets painted it
// goes ahead after this wait.
const PAINT_WAIT = 1000;
let paintSignal: (() => void) | null = null;
let painted: Promise<void> = Promise.resolve();

function awaitFirstPaint(): void {
  if (typeof requestAnimationFrame !== 'function') {
    paintSignal = null;
    painted = Promise.resolve();
    return;
  }
  painted = new Promise((resolve) => {
    // The frame that shows the picture goes out first.
    const signal = () => requestAnimationFrame(() => setTimeout(done, 0));
    const timer = setTimeout(done, PAINT_WAIT);
    function done() {
      clearTimeout(timer);
      if (paintSignal === signal) paintSignal = null;
      resolve();
    }
    paintSignal = signal;
  });
}

// How often the real sizes of pages read in the background reach the store:
// each update lays the column out again.
const SIZE_PUBLISH_INTERVAL = 250;

/** Reads the sizes of pages 2 onwards while the document is already shown,
 *  and hands the store those that differ from the assumed ones, in batches.
 *  They are read through a parse of their own, released afterwards, so the
 *  shown document keeps PDF.js page objects only for pages actually drawn. */
async function readRemainingSizes(
  pdf: ParsedPdf,
  bytes: Uint8Array,
  password: string | undefined,
  sizes: PageSize[],
  mine: number,
): Promise<void> {
  const current = () => mine === ticket && store.get().pdf === pdf;
  let changed = false;
  let published = performance.now();
  const publish = () => {
    if (!changed || !current()) return;
    changed = false;
    published = performance.now();
    store.set({ sizes: sizes.slice() });
  };
  const assumed = sizes[0];
  let checked = 1;
  let reader: ParsedPdf | null = null;
  try {
    if (pdf.numPages > 1) {
      await painted;
      if (!current()) return;
      reader = await openSizeReader(bytes, password);
    }
    if (!current()) return;
    await readPageSizes(
      reader ?? pdf,
      (read, upTo) => {
        if (!current()) return false;
        for (; checked < upTo; checked++) {
          const size = read[checked];
          if (size.width !== assumed.width || size.height !== assumed.height) changed = true;
        }
        if (performance.now() - published >= SIZE_PUBLISH_INTERVAL) publish();
      },
      2,
      sizes,
    );
    publish();
  } catch (error) {
    // The pages shown keep their assumed size; a page that cannot be read
    // shows its own failure when it is drawn.
    if (current()) console.warn('open pdf: page sizes:', error);
    publish();
  } finally {
    releasePdf(reader);
  }
}

/** The open document once it is ready: its file always with its own parse. */
export interface ReadyDocument {
  file: DocumentFile;
  pdf: ParsedPdf;
  sizes: PageSize[];
  stamps: Stamp[];
  password?: string;
}

// The stamp actions are plain list edits. The store validates nothing:
// callers keep stamps inside their page and within their size limits.
export const DocumentStore = {
  ...store,
  /** Loads a document without a password. Never fails: the outcome is also
   *  `status`. The document is `ready` (and shown) once its first page is
   *  read; the returned promise settles when every page's size is known. */
  open(file: DocumentFile): Promise<LoadOutcome> {
    return load(file, undefined);
  },
  /** Loads the current file again with a password; nothing without a file. */
  async unlock(password: string): Promise<LoadOutcome | undefined> {
    const { file, history } = store.get();
    return file ? load(file, password, history ?? undefined) : undefined;
  },
  /** Shows the signed copy a save wrote in place of the document, keeping the
   *  document's history: undo goes back to the stamps before the save. */
  openSaved(copy: DocumentFile): Promise<LoadOutcome> {
    return load(copy, undefined, store.get().history ?? undefined);
  },
  /** The document to read pages or bytes from; null unless a load has finished. */
  ready(): ReadyDocument | null {
    const { file, pdf, sizes, stamps, password, status } = store.get();
    if (status !== 'ready' || !file || !pdf) return null;
    return { file, pdf, sizes, stamps, password };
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
      history: null,
    });
  },
  /** Adds a stamp and selects it. A text box and the first text typed into it
   *  are one step. */
  addStamp(stamp: NewStamp): string {
    const id = newId('stm_');
    store.set((s) => ({
      ...withStamps(s, [...s.stamps, { ...stamp, id }], stamp.kind === 'textbox' ? 'text' : undefined, id),
      selectedId: id,
    }));
    return id;
  },
  /** Adds several stamps as one step; the selection stays. Returns their ids. */
  addStamps(stamps: readonly NewStamp[]): string[] {
    const added = stamps.map((stamp) => ({ ...stamp, id: newId('stm_') }));
    if (added.length > 0) store.set((s) => withStamps(s, [...s.stamps, ...added]));
    return added.map((s) => s.id);
  },
  /** Puts stamps back on a document just loaded (each under a new id) as
   *  part of its starting point, not as a step to undo. */
  placeAgain(stamps: readonly Stamp[]) {
    const added = stamps.map(({ id: _id, ...stamp }) => ({ ...stamp, id: newId('stm_') }));
    if (added.length > 0) store.set((s) => ({ ...withStamps(s, [...s.stamps, ...added], 'fit'), selectedId: null }));
  },
  updateStamp(id: string, changes: Partial<Omit<Stamp, 'id'>>, edit?: StampEdit) {
    store.set((s) => {
      if (!s.stamps.some((st) => st.id === id)) return {};
      return withStamps(
        s,
        s.stamps.map((st) => (st.id === id ? { ...st, ...changes } : st)),
        edit,
        id,
      );
    });
  },
  removeStamp(id: string, edit?: StampEdit) {
    store.set((s) => ({
      ...withStamps(
        s,
        s.stamps.filter((st) => st.id !== id),
        edit,
        id,
      ),
      selectedId: s.selectedId === id ? null : s.selectedId,
    }));
  },
  /** Ends the gesture in progress: the next change is a step of its own. */
  endEdit() {
    store.set((s) => (s.history ? { history: seal(s.history) } : {}));
  },
  /** Goes back one step; false when there is none or the document is not shown. */
  undo(): boolean {
    return step(undo);
  },
  redo(): boolean {
    return step(redo);
  },
  /** A page of the open document has been drawn on screen. */
  pagePainted() {
    paintSignal?.();
  },
  /** Settles once every page's own size is in `sizes` (until then pages
   *  not yet read are assumed to be the first one's size). */
  whenSizesKnown(): Promise<void> {
    return sizesKnown;
  },
  /** Settles once the open document's first page picture is on screen (or
   *  after a short wait when none is drawn). */
  whenPainted(): Promise<void> {
    return painted;
  },
  select(id: string | null) {
    store.set({ selectedId: id });
  },
  clearStamps() {
    store.set((s) => ({ ...withStamps(s, []), selectedId: null }));
  },
};

function step(move: (h: History<DocumentSnapshot>) => History<DocumentSnapshot>): boolean {
  const s = store.get();
  if (s.status !== 'ready' || !s.history) return false;
  const h = move(seal(s.history));
  if (h.present === s.history.present) return false;
  const { file, password, stamps } = h.present;
  if (file === s.file) {
    const selectedId = stamps.some((st) => st.id === s.selectedId) ? s.selectedId : null;
    store.set({ stamps, history: h, selectedId });
  } else {
    // A step across a save shows the file that state was on again.
    void load(file, password, h);
  }
  return true;
}
