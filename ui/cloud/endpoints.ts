// One operation per endpoint of the cloud service's documents API. The
// /auth/ endpoints are the session layer's (AuthStore).
import { apiGet, apiPost, downloadPdf, uploadFile, PDF_TIMEOUT_MS } from './api';
import {
  isSignable,
  type AskAnswer,
  type CloudDocument,
  type CloudId,
  type FillAnswer,
  type FillBody,
  type SignatureAsset,
  type SignBody,
} from './records';

const SIGN_TIMEOUT_MS = 120_000;

// Ids go into paths exactly as the service gave them.
const doc = (id: CloudId) => `/documents/${id}`;

export function listDocuments(q?: string): Promise<CloudDocument[]> {
  return apiGet<CloudDocument[]>('/documents', { q: q || undefined });
}

/** The file itself for a signable document, the service's PDF export otherwise. */
export function downloadDocument(document: CloudDocument): Promise<Uint8Array> {
  return downloadPdf(isSignable(document) ? `${doc(document.id)}/file` : `${doc(document.id)}/export.pdf`);
}

export function uploadDocument(bytes: Uint8Array, name: string, title: string): Promise<CloudDocument> {
  return uploadFile<CloudDocument>('/documents/upload', { bytes, name, type: 'application/pdf' }, { title });
}

/** Only pictures the app can place: enabled, rendered, PNG. */
export async function listSignatureAssets(): Promise<SignatureAsset[]> {
  const assets = await apiGet<SignatureAsset[]>('/signature-assets');
  return assets.filter(
    (a) => a.enabled === true && a.needs_rendition === false && typeof a.image === 'string' && a.image.startsWith('data:image/png'),
  );
}

export function signDocument(id: CloudId, body: SignBody): Promise<CloudDocument> {
  return apiPost<CloudDocument>(`${doc(id)}/pdf/sign`, body, { timeoutMs: SIGN_TIMEOUT_MS });
}

export function askDocument(id: CloudId, question: string): Promise<AskAnswer> {
  return apiPost<AskAnswer>(`${doc(id)}/pdf/ask`, { question }, { timeoutMs: PDF_TIMEOUT_MS });
}

export function fillDocument(id: CloudId, body: FillBody): Promise<FillAnswer> {
  return apiPost<FillAnswer>(`${doc(id)}/pdf/fill`, body, { timeoutMs: SIGN_TIMEOUT_MS });
}

export function restoreDocument(id: CloudId, version: number): Promise<CloudDocument> {
  return apiPost<CloudDocument>(`${doc(id)}/pdf/restore`, { version });
}
