// Every local road into the DocumentStore: the open dialog, a path, a drop,
// the sample, files handed over by the system; plus closing, the guard for
// unsaved stamps and the window title.
import { platform, type OpenedFile } from '@/foundation/platform';
import { askConfirm, showToast } from '@/foundation/kit';
import { LanguageStore, type LocalizedText } from '@/foundation/i18n';
import { DocumentStore, type LoadOutcome } from './DocumentStore';
import { RecentFiles } from './RecentFiles';
import type { DocumentFile } from './types';

const same = (text: string): LocalizedText => ({ he: text, en: text });

export const OPEN_FAILED: LocalizedText = { he: 'לא ניתן לפתוח את הקובץ', en: "The file couldn't be opened" };
const PATH_FAILED: LocalizedText = {
  he: 'הקובץ לא נמצא או שאין גישה אליו',
  en: "The file wasn't found or can't be read",
};
const ONLY_PDF: LocalizedText = { he: 'אפשר לפתוח רק קובצי PDF', en: 'Only PDF files can be opened' };

const isPdfName = (name: string) => name.toLowerCase().endsWith('.pdf');

/** True when the current document may be replaced or dropped: it has no
 *  stamps, or the user agreed to lose them. */
export async function confirmDiscardStamps(): Promise<boolean> {
  if (DocumentStore.get().stamps.length === 0) return true;
  return askConfirm(
    { he: 'החתימות עוד לא נשמרו', en: "The signatures aren't saved" },
    {
      body: {
        he: 'החתימות שהוספתם עוד לא נשמרו בקובץ. להמשיך בלי לשמור אותן?',
        en: "The signatures you placed aren't in the file yet. Continue without saving them?",
      },
      confirm: { he: 'המשך בלי לשמור', en: 'Continue without saving' },
      danger: true,
    },
  );
}

const openingListeners = new Set<() => void>();

/** Calls `listener` whenever a document is opened anew (not when the signed
 *  copy replaces its original), before it loads; returns the removal. */
export function onDocumentOpening(listener: () => void): () => void {
  openingListeners.add(listener);
  return () => openingListeners.delete(listener);
}

/** The common open step of every opening. A load overtaken by a later one
 *  shows and logs nothing: the later one speaks for itself. */
export async function openDocument(file: DocumentFile): Promise<LoadOutcome> {
  for (const listener of openingListeners) listener();
  const outcome = await DocumentStore.open(file);
  if (outcome === 'error') {
    const { error } = DocumentStore.get();
    if (error) showToast('error', error, { body: same(file.name) });
  } else if (outcome === 'ready') {
    platform.log?.(`opened a PDF: ${DocumentStore.get().sizes.length} page(s), ${file.origin.kind}`);
  }
  return outcome;
}

export async function rememberRecent(path: string, name: string): Promise<void> {
  let bookmark: string | null = null;
  if (platform.bookmark) {
    try {
      bookmark = await platform.bookmark(path);
    } catch {
      bookmark = null;
    }
  }
  RecentFiles.add(path, name, bookmark);
}

/** Guarded open of a file from this computer; remembered when it has a path
 *  and did not fail (a file waiting for its password counts). */
export async function openLocalFile(opened: OpenedFile): Promise<void> {
  if (!(await confirmDiscardStamps())) return;
  const outcome = await openDocument({
    name: opened.name,
    bytes: opened.bytes,
    origin: opened.path ? { kind: 'local', path: opened.path } : { kind: 'local' },
  });
  if (opened.path && (outcome === 'ready' || outcome === 'password')) {
    await rememberRecent(opened.path, opened.name);
  }
}

export async function openFromDialog(): Promise<void> {
  try {
    const opened = await platform.pickPdf();
    if (!opened) return;
    await openLocalFile(opened);
  } catch (error) {
    console.warn('open:', error);
    showToast('error', OPEN_FAILED);
  }
}

/** Opens by path. The file is read before the guard asks, so a file that
 *  cannot be read is reported even when the current document has stamps. */
export async function openPath(path: string): Promise<void> {
  try {
    const bookmark = RecentFiles.get().files.find((f) => f.path === path)?.bookmark ?? null;
    const opened = await platform.readPath(path, bookmark);
    await openLocalFile(opened);
  } catch (error) {
    console.warn('open path:', error);
    RecentFiles.remove(path);
    showToast('error', PATH_FAILED, { body: same(path) });
  }
}

/** A dropped file has no path, so it never joins the recent list. */
export async function openDropped(file: File): Promise<void> {
  if (!isPdfName(file.name) && file.type !== 'application/pdf') {
    showToast('error', ONLY_PDF);
    return;
  }
  let bytes: Uint8Array;
  try {
    bytes = new Uint8Array(await file.arrayBuffer());
  } catch (error) {
    console.warn('open:', error);
    showToast('error', OPEN_FAILED);
    return;
  }
  await openLocalFile({ name: file.name, bytes });
}

export async function openSample(): Promise<void> {
  if (!(await confirmDiscardStamps())) return;
  let bytes: Uint8Array;
  try {
    const response = await fetch('/sample.pdf');
    if (!response.ok) throw new Error(`sample: HTTP ${response.status}`);
    bytes = new Uint8Array(await response.arrayBuffer());
  } catch (error) {
    console.warn('open:', error);
    showToast('error', OPEN_FAILED);
    return;
  }
  const name = LanguageStore.get().lang === 'he' ? 'מסמך לדוגמה.pdf' : 'Sample document.pdf';
  await openDocument({ name, bytes, origin: { kind: 'local' } });
}

/** Closes the document unless the user keeps its stamps; true when closed,
 *  so the caller can put away what belonged to it. */
export async function closeDocument(): Promise<boolean> {
  if (!(await confirmDiscardStamps())) return false;
  DocumentStore.close();
  return true;
}

/** Opens the first PDF of every batch of paths the system hands over. The
 *  application root calls this once when it mounts. */
export function subscribeOpenFiles(): () => void {
  return platform.onOpenFiles((paths) => {
    const first = paths.find(isPdfName);
    if (first) void openPath(first);
  });
}

export function windowTitle(file: DocumentFile | null): string {
  return file ? `${file.name} — Quillo` : 'Quillo';
}

/** Names the window after the document, from the moment it starts loading.
 *  The application root calls this once when it mounts. */
export function syncWindowTitle(): () => void {
  let shown = DocumentStore.get().file?.name;
  platform.setTitle(windowTitle(DocumentStore.get().file));
  return DocumentStore.subscribe((state) => {
    if (state.file?.name === shown) return;
    shown = state.file?.name;
    platform.setTitle(windowTitle(state.file));
  });
}
