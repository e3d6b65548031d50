// The one road from the interface to the cloud service: every request is
// formed, bounded in time and turned into an ApiError here, and goes out
// through the Platform's fetch (the shell's HTTP client on the desktop).
import { LanguageStore, type LocalizedText } from '@/foundation/i18n';
import { platform } from '@/foundation/platform';
import { ServerStore } from './ServerStore';

export class ApiError extends Error {
  override name = 'ApiError';
  constructor(
    /** The answer's HTTP status; 0 when no answer came. */
    readonly status: number,
    readonly code: string,
    message: string,
  ) {
    super(message);
  }
}

export type Query = Record<string, string | number | boolean | null | undefined>;

export interface RequestOptions {
  query?: Query;
  headers?: Record<string, string>;
  body?: BodyInit | null;
  timeoutMs?: number;
}

export const DEFAULT_TIMEOUT_MS = 60_000;
export const PDF_TIMEOUT_MS = 180_000;
export const UPLOAD_TIMEOUT_MS = 300_000;

// --- Session token and the rejected-session handler --------------------------

let sessionToken: string | null = null;
let unauthorized: (token: string) => void = () => {};

/** Only the session layer calls this. */
export function setSessionToken(token: string | null | undefined): void {
  sessionToken = token || null;
}

/** `handler` is given the token the rejected request was made with. */
export function onUnauthorized(handler: (token: string) => void): void {
  unauthorized = handler;
}

// Answers to these never mean that a held session has ended.
const NO_SIGN_OUT = ['/auth/login', '/auth/mfa', '/auth/logout', '/auth/providers'];

// --- Requests ----------------------------------------------------------------

export function buildApiUrl(path: string, query: Query = {}): string {
  const pairs: string[] = [];
  for (const [key, value] of Object.entries(query)) {
    if (value === undefined || value === null || value === '') continue;
    pairs.push(`${encodeURIComponent(key)}=${encodeURIComponent(String(value))}`);
  }
  return `${ServerStore.get().server}/api/v1${path}${pairs.length ? `?${pairs.join('&')}` : ''}`;
}

function defaultHeaders(): Record<string, string> {
  const headers: Record<string, string> = {
    Accept: 'application/json',
    'Accept-Language': LanguageStore.get().lang,
    'X-Quillo': '1',
    'X-Quillo-Client': 'desktop',
  };
  if (sessionToken) headers.Authorization = `Bearer ${sessionToken}`;
  return headers;
}

// Headers given by a call replace same-named defaults whatever their case.
function layer(base: Record<string, string>, over: Record<string, string> = {}): Record<string, string> {
  const out = { ...base };
  for (const [name, value] of Object.entries(over)) {
    for (const key of Object.keys(out)) if (key.toLowerCase() === name.toLowerCase()) delete out[key];
    out[name] = value;
  }
  return out;
}

async function errorOf(res: Response): Promise<ApiError> {
  let body: unknown = null;
  try {
    body = await res.json();
  } catch {
    // A body that is not JSON carries no code or message.
  }
  const fields = body && typeof body === 'object' ? (body as Record<string, unknown>) : {};
  const code = typeof fields.code === 'string' ? fields.code : 'error';
  const message = typeof fields.message === 'string' ? fields.message : `HTTP ${res.status}`;
  return new ApiError(res.status, code, message);
}

/** The raw answer of a 2xx; the time limit covers the head (and a failed answer's body). */
export async function apiRequest(method: string, path: string, options: RequestOptions = {}): Promise<Response> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), options.timeoutMs ?? DEFAULT_TIMEOUT_MS);
  const token = sessionToken;
  try {
    const res = await platform.fetch(buildApiUrl(path, options.query), {
      method,
      headers: layer(defaultHeaders(), options.headers),
      body: options.body ?? undefined,
      signal: controller.signal,
    });
    if (res.status < 200 || res.status > 299) {
      const error = await errorOf(res);
      if (res.status === 401 && token && !NO_SIGN_OUT.some((p) => path.startsWith(p))) {
        try {
          unauthorized(token);
        } catch {
          // The caller still gets its error.
        }
      }
      throw error;
    }
    return res;
  } catch (error) {
    if (error instanceof ApiError) throw error;
    if (controller.signal.aborted) throw new ApiError(0, 'timeout', 'timeout');
    throw new ApiError(0, 'network', 'network');
  } finally {
    clearTimeout(timer);
  }
}

export async function apiJson<T = unknown>(
  method: string,
  path: string,
  body?: unknown,
  options: Omit<RequestOptions, 'headers' | 'body'> = {},
): Promise<T> {
  const withBody = body !== undefined;
  const res = await apiRequest(method, path, {
    ...options,
    headers: withBody ? { 'Content-Type': 'application/json' } : undefined,
    body: withBody ? JSON.stringify(body) : undefined,
  });
  if (res.status === 204) return undefined as T;
  return JSON.parse(await res.text()) as T;
}

export function apiGet<T = unknown>(path: string, query?: Query): Promise<T> {
  return apiJson<T>('GET', path, undefined, { query });
}

export function apiPost<T = unknown>(path: string, body: unknown = {}, options?: Omit<RequestOptions, 'headers' | 'body'>): Promise<T> {
  return apiJson<T>('POST', path, body, options);
}

export async function downloadPdf(path: string, query?: Query): Promise<Uint8Array> {
  const res = await apiRequest('GET', path, {
    query,
    headers: { Accept: 'application/pdf, application/json' },
    timeoutMs: PDF_TIMEOUT_MS,
  });
  return new Uint8Array(await res.arrayBuffer());
}

export interface UploadFile {
  bytes: Uint8Array;
  name: string;
  type: string;
}

export async function uploadFile<T = unknown>(path: string, file: UploadFile, fields: Record<string, string | null | undefined> = {}): Promise<T> {
  const form = new FormData();
  form.append('file', new Blob([file.bytes as BlobPart], { type: file.type }), file.name);
  for (const [key, value] of Object.entries(fields)) if (value) form.append(key, value);
  // No Content-Type here: the form encoder adds it with its boundary.
  const res = await apiRequest('POST', path, { body: form, timeoutMs: UPLOAD_TIMEOUT_MS });
  return JSON.parse(await res.text()) as T;
}

// --- Texts -------------------------------------------------------------------

export const NETWORK_TEXT: LocalizedText = { he: 'אין חיבור לשרת של Quillo', en: "Can't reach the Quillo server" };
export const TIMEOUT_TEXT: LocalizedText = { he: 'השרת לא ענה בזמן', en: "The server didn't answer in time" };
export const GENERIC_TEXT: LocalizedText = { he: 'משהו השתבש, נסו שוב', en: 'Something went wrong — try again' };

/** The short text a cloud screen shows for any failure. */
export function apiErrorText(error: unknown): LocalizedText {
  if (error instanceof ApiError) {
    if (error.code === 'network') return NETWORK_TEXT;
    if (error.code === 'timeout') return TIMEOUT_TEXT;
    if (error.message && !error.message.startsWith('HTTP ')) return { he: error.message, en: error.message };
  }
  return GENERIC_TEXT;
}

/** Opens an address in the browser; a refusal is only logged, as there is nothing to retry. */
export function openInBrowser(address: string): Promise<void> {
  return platform.openUrl(address).catch((error) => console.warn('open url:', error));
}
