// The organization's documents as a second source beside local files:
// opening one, showing a new version of it, and uploading a local document.
import { safeFileName, stripPdfExtension } from '@/foundation/helpers';
import type { LocalizedText } from '@/foundation/i18n';
import { runBusy, showToast } from '@/foundation/kit';
import { createStore } from '@/foundation/store';
import { DocumentStore } from '@/document/DocumentStore';
import { confirmDiscardStamps, openDocument } from '@/document/opening';
import { buildSignedBytes } from '@/document/saving';
import type { DocumentOrigin, Stamp } from '@/document/types';
import { apiErrorText } from './api';
import { AuthStore } from './AuthStore';
import { downloadDocument, uploadDocument } from './endpoints';
import { isSignable, statusGroup, type CloudDocument, type CloudId, type StatusGroup } from './records';

export type CloudOrigin = Extract<DocumentOrigin, { kind: 'cloud' }>;

export const DOWNLOADING: LocalizedText = { he: 'מוריד מ-Quillo…', en: 'Downloading from Quillo…' };
export const UPLOADING: LocalizedText = { he: 'מעלה ל-Quillo…', en: 'Uploading to Quillo…' };
const OPEN_FAILED: LocalizedText = { he: 'לא ניתן לפתוח את המסמך', en: "The document couldn't be opened" };
const UPLOADED: LocalizedText = { he: 'הקובץ הועלה ל-Quillo', en: 'Uploaded to Quillo' };
const UPLOAD_FAILED: LocalizedText = { he: 'ההעלאה נכשלה', en: "Couldn't upload" };
export const VERSION_NOT_LOADED: LocalizedText = { he: 'לא ניתן לטעון את הגרסה החדשה', en: "The new version couldn't be loaded" };

/** Badge label and colours (palette properties) of each status group. */
export const STATUS_BADGES: Record<StatusGroup, { label: LocalizedText; background: string; color: string }> = {
  draft: { label: { he: 'בעבודה', en: 'In progress' }, background: '--color-ink-100', color: '--color-ink-600' },
  awaiting: {
    label: { he: 'ממתין לחתימה', en: 'Awaiting signature' },
    background: '--color-amber-50',
    color: '--color-amber-700',
  },
  signed: { label: { he: 'חתום', en: 'Signed' }, background: '--color-emerald-50', color: '--color-emerald-700' },
  closed: { label: { he: 'סגור', en: 'Closed' }, background: '--color-rose-50', color: '--color-rose-700' },
};

export const statusBadge = (status: string) => STATUS_BADGES[statusGroup(status)];

/** The organization the session works in now, or null. */
export function currentTenant(): CloudId | null {
  const tenant = AuthStore.get().me?.tenant_id;
  return tenant === undefined || tenant === '' ? null : tenant;
}

/** The only place a cloud origin is made. `tenant` is the organization the
 *  request that fetched the document was made in. */
export function cloudOrigin(document: CloudDocument, tenant: CloudId | null = currentTenant()): CloudOrigin {
  return {
    kind: 'cloud',
    documentId: document.id,
    revision: document.revision,
    signable: isSignable(document),
    tenantId: tenant,
    status: document.status,
  };
}

// Every version of a cloud document this run hears of (from an open, or from
// the service's answer to a change made here) is counted per document, so an
// action tied to one version can tell whether a newer one came after it.
interface SeenVersions {
  revision: CloudId | null;
  count: number;
}
export const CloudVersions = createStore<{ seen: Record<string, SeenVersions> }>({ seen: {} });

/** Notes a version of document `id` and returns the count of versions seen.
 *  The revision last seen is no new version; an unknown one (null) always is. */
export function noteVersion(id: CloudId, revision: CloudId | null): number {
  const key = String(id);
  const last = CloudVersions.get().seen[key];
  if (last && revision !== null && last.revision === revision) return last.count;
  const count = (last?.count ?? 0) + 1;
  CloudVersions.set((s) => ({ seen: { ...s.seen, [key]: { revision, count } } }));
  return count;
}

export function versionsSeen(id: CloudId): number {
  return CloudVersions.get().seen[String(id)]?.count ?? 0;
}

/** The open document's cloud origin, or null for a local one or none. */
export function openCloudOrigin(): CloudOrigin | null {
  const origin = DocumentStore.get().file?.origin;
  return origin?.kind === 'cloud' ? origin : null;
}

export async function openCloudDocument(document: CloudDocument): Promise<void> {
  if (!(await confirmDiscardStamps())) return;
  await runBusy(DOWNLOADING, async () => {
    // Taken as the request starts: the document belongs to the organization
    // it was fetched from, whatever is chosen while it downloads.
    const origin = cloudOrigin(document);
    const shown = DocumentStore.get().file;
    let bytes: Uint8Array;
    try {
      bytes = await downloadDocument(document);
    } catch (error) {
      console.warn('cloud open:', error);
      showToast('error', OPEN_FAILED, { body: apiErrorText(error) });
      return;
    }
    // A document opened (or closed) meanwhile was asked for later and wins.
    if (DocumentStore.get().file !== shown) return;
    noteVersion(document.id, document.revision);
    // A file that doesn't parse is reported by the common open step.
    await openDocument({ name: safeFileName(document.title), bytes, origin });
  });
}

/**
 * Shows the service's new version of the open document, placing again (each
 * under a new id) the stamps `keep` picks. Returns those stamps, or null when
 * the new version is not shown because the open document is no longer the one
 * it belongs to; failures reach the caller.
 */
export async function reloadCloudDocument(
  document: CloudDocument,
  keep: (stamp: Stamp) => boolean = () => true,
): Promise<Stamp[] | null> {
  const { file } = DocumentStore.get();
  if (file?.origin.kind !== 'cloud' || file.origin.documentId !== document.id) return null;
  const bytes = await downloadDocument(document);
  // Another document opened (or this one closed) while downloading is not this one's to replace.
  if (DocumentStore.get().file !== file) return null;
  const kept = DocumentStore.get().stamps.filter(keep);
  const outcome = await DocumentStore.open({
    name: file.name,
    bytes,
    origin: { ...file.origin, revision: document.revision, status: document.status },
  });
  if (outcome !== 'ready') return null;
  // The new version starts its own history, the kept stamps part of it.
  DocumentStore.placeAgain(kept);
  return kept;
}

/** Runs `work` under the busy label; a failure is logged under `tag` and shown as `failed` with the service's reason. */
export async function runCloudTask(busy: LocalizedText, failed: LocalizedText, tag: string, work: () => Promise<void>): Promise<void> {
  await runBusy(busy, async () => {
    try {
      await work();
    } catch (error) {
      console.warn(tag, error);
      showToast('error', failed, { body: apiErrorText(error) });
    }
  });
}

/** Uploads the open document with its stamps burned in; the answer becomes
 *  the open document unless another one was opened meanwhile. */
export async function uploadOpenDocument(): Promise<CloudDocument> {
  const { file } = DocumentStore.get();
  if (!file) throw new Error('no document');
  const tenant = currentTenant();
  const bytes = await buildSignedBytes();
  const answer = await uploadDocument(bytes, safeFileName(file.name), stripPdfExtension(file.name));
  noteVersion(answer.id, answer.revision);
  if (DocumentStore.get().file === file) await DocumentStore.open({ name: file.name, bytes, origin: cloudOrigin(answer, tenant) });
  return answer;
}

export async function uploadToCloud(): Promise<void> {
  const { file } = DocumentStore.get();
  if (!file || file.origin.kind !== 'local') return;
  await runCloudTask(UPLOADING, UPLOAD_FAILED, 'cloud upload:', async () => {
    const answer = await uploadOpenDocument();
    showToast('success', UPLOADED, { body: { he: answer.title, en: answer.title } });
  });
}
