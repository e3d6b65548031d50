// The document assistant's one conversation, tied to one cloud document, and
// the actions on it: asking, applying proposed fills and undoing them.
import { newId } from '@/foundation/helpers';
import type { LocalizedText } from '@/foundation/i18n';
import { BusyStore, runBusy, showToast } from '@/foundation/kit';
import { createStore } from '@/foundation/store';
import { DocumentStore } from '@/document/DocumentStore';
import type { DocumentOrigin } from '@/document/types';
import { ApiError, apiErrorText } from './api';
import { AuthStore, hasOrganization } from './AuthStore';
import { noteVersion, openCloudOrigin, reloadCloudDocument, VERSION_NOT_LOADED, versionsSeen } from './documents';
import { askDocument, fillDocument, restoreDocument } from './endpoints';
import { isEditableStatus, type AskAnswer, type CloudDocument, type CloudId, type Fill, type FillAnswer } from './records';

export interface AssistantEntry {
  id: string;
  question: string;
  state: 'pending' | 'done' | 'error';
  res?: AskAnswer & { fills: Fill[]; missing: string[] };
  fills?: Fill[];
  /** `seen`: the count of the document's versions seen once this one was made
   *  (see `noteVersion`); a later version makes it no longer undoable. */
  applied?: { version: number; fills: Fill[]; seen: number };
  applying?: boolean;
  undone?: boolean;
  code?: string;
  message?: LocalizedText;
}

export interface AssistantState {
  documentId: CloudId | null;
  entries: AssistantEntry[];
}

const store = createStore<AssistantState>({ documentId: null, entries: [] });

export const AssistantStore = {
  ...store,
  start(documentId: CloudId) {
    if (store.get().documentId === documentId) return;
    store.set({ documentId, entries: [] });
  },
  add(entry: AssistantEntry) {
    store.set((s) => ({ entries: [...s.entries, entry] }));
  },
  /** Merges `change(entry)` into a "done" entry; other states are left alone. */
  update(id: string, change: (entry: AssistantEntry) => Partial<AssistantEntry>) {
    store.set((s) => {
      if (!s.entries.some((e) => e.id === id && e.state === 'done')) return {};
      return { entries: s.entries.map((e) => (e.id === id && e.state === 'done' ? { ...e, ...change(e) } : e)) };
    });
  },
  replace(id: string, entry: AssistantEntry) {
    store.set((s) => ({ entries: s.entries.map((e) => (e.id === id ? entry : e)) }));
  },
};

// --- Texts -----------------------------------------------------------------

export const assistantPresets: { text: LocalizedText; fill: boolean }[] = [
  { text: { he: 'מלאו את הפרטים החסרים', en: 'Fill in the blanks' }, fill: true },
  { text: { he: 'מלאו את התאריך של היום', en: "Fill in today's date" }, fill: true },
  { text: { he: 'סכם את המסמך', en: 'Summarize the document' }, fill: false },
  { text: { he: 'מי הצדדים ומה ההתחייבויות?', en: 'Who are the parties and what are their obligations?' }, fill: false },
  { text: { he: 'אילו תאריכים וסכומים מופיעים?', en: 'Which dates and amounts appear?' }, fill: false },
];

export const assistantErrorTexts: Record<string, LocalizedText> = {
  ai_unavailable: {
    he: 'לא הוגדר מודל AI לארגון. אפשר להגדיר אותו באתר של Quillo.',
    en: 'No AI model is set up for the organization. It can be set up on the Quillo website.',
  },
  ai_budget: { he: 'הארגון ניצל את תקציב ה-AI החודשי.', en: 'The organization used up its monthly AI budget.' },
  no_text: {
    he: 'למסמך אין שכבת טקסט (מסמך סרוק). קראו אותו קודם עם OCR באתר של Quillo.',
    en: 'This PDF has no text layer (scanned). Read it with OCR on the Quillo website first.',
  },
  text_unavailable: { he: 'השרת לא יכול לקרוא טקסט מקובצי PDF.', en: "The server can't read text from PDFs." },
  ai_failed: { he: 'מודל ה-AI לא ענה. נסו שוב בעוד רגע.', en: "The AI model didn't answer. Try again in a moment." },
};

export const fillRefusalTexts: Record<'locked' | 'permission' | 'conflict', LocalizedText> = {
  locked: {
    he: 'המסמך נעול — נשלח לחתימה, נחתם או שהלקוח הכריע בו — ולכן לא מולא.',
    en: 'The document is locked — sent for signature, signed or decided — so nothing was filled.',
  },
  permission: {
    he: 'אין לכם הרשאה לערוך את המסמך, ולכן לא מולא.',
    en: "You don't have permission to edit the document, so nothing was filled.",
  },
  conflict: {
    he: 'המסמך השתנה בינתיים — פתחו אותו מחדש ונסו שוב.',
    en: 'The document changed meanwhile — open it again and try again.',
  },
};

export function fillRefusalText(reason: string): LocalizedText {
  return reason === 'locked' || reason === 'permission' ? fillRefusalTexts[reason] : fillRefusalTexts.conflict;
}

const LOADING_VERSION: LocalizedText = { he: 'טוען את הגרסה החדשה…', en: 'Loading the new version…' };
const RESTORING: LocalizedText = { he: 'משחזר…', en: 'Restoring…' };
const APPLY_FAILED: LocalizedText = { he: 'המילוי לא הוחל', en: "Couldn't apply the fills" };
const UNDO_FAILED: LocalizedText = { he: 'הביטול נכשל', en: "Couldn't undo" };
const UNDONE: LocalizedText = {
  he: 'המילוי בוטל — הגרסה הקודמת שוחזרה',
  en: 'The fills were undone — the previous version was restored',
};
const ORIGINAL_KEPT: LocalizedText = { he: 'הקובץ המקורי נשמר ב-Quillo ללא שינוי.', en: 'The original file is kept unchanged in Quillo.' };

export function filledToast(version: number): LocalizedText {
  return { he: `המסמך מולא — נוצרה גרסה ${version}`, en: `Filled in — version ${version} created` };
}

// --- Conditions --------------------------------------------------------------

export interface AssistantConditions {
  cloud: boolean;
  available: boolean;
  editable: boolean;
}

/** What the assistant may do for a document of `origin`, given whether an organization is signed in. */
export function conditionsFor(origin: DocumentOrigin | null | undefined, organization: boolean): AssistantConditions {
  if (origin?.kind !== 'cloud') return { cloud: false, available: false, editable: false };
  const available = origin.signable && organization;
  return { cloud: true, available, editable: available && isEditableStatus(origin.status) };
}

export function assistantConditions(): AssistantConditions {
  return conditionsFor(openCloudOrigin(), hasOrganization(AuthStore.get()));
}

export function isBlocked(entries: readonly AssistantEntry[], busy: boolean): boolean {
  return busy || entries.some((e) => e.state === 'pending' || (e.state === 'done' && e.applying));
}

const blocked = () => isBlocked(store.get().entries, BusyStore.get().busy !== null);

/** The fills of the newest "done" entry that has proposals, while the document is editable. */
export function previewFills(entries: readonly AssistantEntry[], editable: boolean): Fill[] {
  if (!editable) return [];
  for (let i = entries.length - 1; i >= 0; i--) {
    const e = entries[i];
    if (e.state === 'done' && e.fills && e.fills.length > 0) return e.fills;
  }
  return [];
}

// --- Actions -----------------------------------------------------------------

/**
 * Shows the service's new version of the open document. The server's change
 * stands whatever happens here, so a failure is reported apart and not as the
 * change's. True when the new version is shown.
 */
async function showNewVersion(document: CloudDocument, label: LocalizedText): Promise<boolean> {
  try {
    await runBusy(label, () => reloadCloudDocument(document));
    return true;
  } catch (error) {
    console.warn('assistant reload:', error);
    showToast('error', VERSION_NOT_LOADED, { body: apiErrorText(error) });
    return false;
  }
}

export async function ask(question: string): Promise<void> {
  const text = question.trim();
  const origin = openCloudOrigin();
  if (!text || blocked() || !origin || !assistantConditions().available) return;
  if (DocumentStore.get().status !== 'ready') return;
  const id = newId('ai_');
  // A new question withdraws every earlier proposal.
  store.set((s) => ({
    entries: s.entries.map((e) => (e.state === 'done' && e.fills && e.fills.length > 0 ? { ...e, fills: [] } : e)),
  }));
  AssistantStore.add({ id, question: text, state: 'pending' });
  let res: NonNullable<AssistantEntry['res']>;
  try {
    const answer = await askDocument(origin.documentId, text);
    res = { ...answer, fills: answer.fills ?? [], missing: answer.missing ?? [] };
    const appliedNow = res.applied === true && res.version !== undefined;
    const seen = appliedNow ? noteVersion(origin.documentId, res.document?.revision ?? null) : 0;
    AssistantStore.replace(id, {
      id,
      question: text,
      state: 'done',
      res,
      fills: appliedNow ? [] : res.fills.map((f) => ({ ...f })),
      applied: appliedNow ? { version: res.version!, fills: res.fills, seen } : undefined,
    });
  } catch (error) {
    console.warn('assistant:', error);
    const code = error instanceof ApiError ? error.code : '';
    AssistantStore.replace(id, {
      id,
      question: text,
      state: 'error',
      code,
      message: assistantErrorTexts[code] ?? apiErrorText(error),
    });
    return;
  }
  if (res.applied === true && res.document && (await showNewVersion(res.document, LOADING_VERSION)) && res.version !== undefined)
    showToast('success', filledToast(res.version), { body: ORIGINAL_KEPT });
}

export async function applyFills(entryId: string): Promise<void> {
  const entry = store.get().entries.find((e) => e.id === entryId);
  const origin = openCloudOrigin();
  const fills = (entry?.fills ?? []).filter((f) => f.text.trim() !== '');
  if (!entry || fills.length === 0 || entry.applying || !origin) return;
  AssistantStore.update(entryId, () => ({ applying: true }));
  let answer: FillAnswer;
  try {
    answer = await fillDocument(origin.documentId, { revision: origin.revision, fills });
  } catch (error) {
    console.warn('assistant fill:', error);
    AssistantStore.update(entryId, () => ({ applying: false }));
    const body =
      error instanceof ApiError && error.status === 409
        ? fillRefusalText(error.code === 'locked' ? 'locked' : 'conflict')
        : apiErrorText(error);
    showToast('error', APPLY_FAILED, { body });
    return;
  }
  const seen = noteVersion(origin.documentId, answer.document?.revision ?? null);
  AssistantStore.update(entryId, () => ({ applying: false, fills: [], applied: { version: answer.version, fills, seen } }));
  if (await showNewVersion(answer.document, LOADING_VERSION)) showToast('success', filledToast(answer.version), { body: ORIGINAL_KEPT });
}

/**
 * True while the entry's applied version is still the newest version of its
 * document this run has seen: restoring the one before it then takes away
 * only these fills, never a later signature or fill.
 */
export function canUndo(entry: AssistantEntry, documentId: CloudId | null): boolean {
  return !!entry.applied && !entry.undone && documentId !== null && versionsSeen(documentId) === entry.applied.seen;
}

export async function undoFills(entryId: string): Promise<void> {
  const { entries, documentId } = store.get();
  const entry = entries.find((e) => e.id === entryId);
  const origin = openCloudOrigin();
  if (!entry?.applied || entry.applying || !origin || origin.documentId !== documentId || !canUndo(entry, documentId)) return;
  const { version } = entry.applied;
  AssistantStore.update(entryId, () => ({ applying: true }));
  let restored: CloudDocument;
  try {
    restored = await restoreDocument(origin.documentId, version - 1);
  } catch (error) {
    console.warn('assistant undo:', error);
    AssistantStore.update(entryId, () => ({ applying: false }));
    showToast('error', UNDO_FAILED, { body: apiErrorText(error) });
    return;
  }
  noteVersion(origin.documentId, restored?.revision ?? null);
  AssistantStore.update(entryId, () => ({ applying: false, undone: true }));
  if (await showNewVersion(restored, RESTORING)) showToast('success', UNDONE);
}

/** Edits one proposal of an entry in place. */
export function editFill(entryId: string, index: number, text: string): void {
  AssistantStore.update(entryId, (e) => ({ fills: (e.fills ?? []).map((f, i) => (i === index ? { ...f, text } : f)) }));
}

export function removeFill(entryId: string, index: number): void {
  AssistantStore.update(entryId, (e) => ({ fills: (e.fills ?? []).filter((_, i) => i !== index) }));
}

export function cancelFills(entryId: string): void {
  AssistantStore.update(entryId, () => ({ fills: [] }));
}
