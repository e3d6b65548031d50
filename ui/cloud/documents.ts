// The organization's documents as a second source beside local files:
// opening one, showing a new version of it, and uploading a local document.
import { safeFileName, stripPdfExtension } from '@/foundation/helpers';
import type { LocalizedText } from '@/foundation/i18n';
import { runBusy, showToast } from '@/foundation/kit';
import { DocumentStore } from '@/document/DocumentStore';
import { confirmDiscardStamps, openDocument } from '@/document/opening';
import { buildSignedBytes } from '@/document/saving';
import type { DocumentOrigin, Stamp } from '@/document/types';
import { apiErrorText } from './api';
import { AuthStore } from './AuthStore';
import { downloadDocument, uploadDocument } from './endpoints';
import { isSignable, statusGroup, type CloudDocument, type StatusGroup } from './records';

export type CloudOrigin = Extract<DocumentOrigin, { kind: 'cloud' }>;

export const DOWNLOADING: LocalizedText = { he: 'מוריד מ-Quillo…', en: 'Downloading from Quillo…' };
export const UPLOADING: LocalizedText = { he: 'מעלה ל-Quillo…', en: 'Uploading to Quillo…' };
const OPEN_FAILED: LocalizedText = { he: 'לא ניתן לפתוח את המסמך', en: "The document couldn't be opened" };
const UPLOADED: LocalizedText = { he: 'הקובץ הועלה ל-Quillo', en: 'Uploaded to Quillo' };
const UPLOAD_FAILED: LocalizedText = { he: 'ההעלאה נכשלה', en: "Couldn't upload" };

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

/** The only place a cloud origin is made. */
export function cloudOrigin(document: CloudDocument): CloudOrigin {
  const tenant = AuthStore.get().me?.tenant_id;
  return {
    kind: 'cloud',
    documentId: document.id,
    revision: document.revision,
    signable: isSignable(document),
    tenantId: tenant === undefined || tenant === '' ? null : tenant,
    status: document.status,
  };
}

/** The open document's cloud origin, or null for a local one or none. */
export function openCloudOrigin(): CloudOrigin | null {
  const origin = DocumentStore.get().file?.origin;
  return origin?.kind === 'cloud' ? origin : null;
}

export async function openCloudDocument(document: CloudDocument): Promise<void> {
  if (!(await confirmDiscardStamps())) return;
  await runBusy(DOWNLOADING, async () => {
    let bytes: Uint8Array;
    try {
      bytes = await downloadDocument(document);
    } catch (error) {
      console.warn('cloud open:', error);
      showToast('error', OPEN_FAILED, { body: apiErrorText(error) });
      return;
    }
    // A file that doesn't parse is reported by the common open step.
    await openDocument({ name: safeFileName(document.title), bytes, origin: cloudOrigin(document) });
  });
}

/**
 * Shows the service's new version of the open document, placing again (each
 * under a new id) the stamps `keep` picks. Returns those stamps; failures reach the caller.
 */
export async function reloadCloudDocument(
  document: CloudDocument,
  keep: (stamp: Stamp) => boolean = () => true,
): Promise<Stamp[]> {
  const { file } = DocumentStore.get();
  if (file?.origin.kind !== 'cloud' || file.origin.documentId !== document.id) return [];
  const bytes = await downloadDocument(document);
  const kept = DocumentStore.get().stamps.filter(keep);
  const outcome = await DocumentStore.open({
    name: file.name,
    bytes,
    origin: { ...file.origin, revision: document.revision, status: document.status },
  });
  // Another document opened meanwhile is not this one's to touch.
  if (outcome !== 'ready') return kept;
  for (const { id: _id, ...stamp } of kept) DocumentStore.addStamp(stamp);
  DocumentStore.select(null);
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

/** Uploads the open document with its stamps burned in; the answer becomes the open document. */
export async function uploadOpenDocument(): Promise<CloudDocument> {
  const { file } = DocumentStore.get();
  if (!file) throw new Error('no document');
  const bytes = await buildSignedBytes();
  const answer = await uploadDocument(bytes, safeFileName(file.name), stripPdfExtension(file.name));
  await DocumentStore.open({ name: file.name, bytes, origin: cloudOrigin(answer) });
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
