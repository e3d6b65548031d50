import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LanguageStore } from '@/foundation/i18n';
import { platform } from '@/foundation/platform';
import {
  ApiError,
  apiErrorText,
  apiGet,
  apiPost,
  apiRequest,
  buildApiUrl,
  downloadPdf,
  onUnauthorized,
  setSessionToken,
} from './api';
import { downloadDocument, listDocuments, listSignatureAssets, uploadDocument } from './endpoints';
import { DEFAULT_SERVER, normalizeServer, ServerStore } from './ServerStore';

interface Sent {
  url: string;
  method: string;
  headers: Record<string, string>;
  body: unknown;
  signal: AbortSignal;
}

let sent: Sent[] = [];
let answer: (req: Sent) => Promise<Response> | Response;
const realFetch = platform.fetch;
const unauthorized = vi.fn();

const json = (status: number, body: unknown) =>
  new Response(typeof body === 'string' ? body : JSON.stringify(body), { status, headers: { 'content-type': 'application/json' } });

beforeEach(() => {
  sent = [];
  answer = () => json(200, {});
  platform.fetch = (input, init = {}) => {
    const req: Sent = {
      url: String(input),
      method: init.method ?? 'GET',
      headers: { ...(init.headers as Record<string, string>) },
      body: init.body,
      signal: init.signal!,
    };
    sent.push(req);
    return Promise.resolve(answer(req));
  };
  unauthorized.mockReset();
  onUnauthorized(unauthorized);
  setSessionToken(null);
  ServerStore.set({ server: 'https://cloud.test' });
  LanguageStore.set({ lang: 'he' });
});
afterEach(() => {
  platform.fetch = realFetch;
  vi.useRealTimers();
});

describe('normalizeServer', () => {
  it.each([
    ['  app.quillo.example/some/path?x=1#y  ', 'https://app.quillo.example'],
    ['HTTP://LOCALHOST:8787/', 'http://localhost:8787'],
    ['https://Cloud.Example:443', 'https://cloud.example'],
    ['http://127.0.0.1:80', 'http://127.0.0.1'],
    ['https://user:pw@cloud.example:8443/x', 'https://cloud.example:8443'],
    ['', null],
    ['   ', null],
    ['ftp://cloud.example', null],
    ['https://', null],
    ['http://exa mple.com', null],
  ])('%j → %j', (text, expected) => {
    expect(normalizeServer(text)).toBe(expected);
  });
});

describe('ServerStore', () => {
  it('keeps the default as no entry and falls back from a stored entry that no longer normalises', async () => {
    const items = new Map<string, string>();
    vi.stubGlobal('localStorage', {
      getItem: (k: string) => items.get(k) ?? null,
      setItem: (k: string, v: string) => void items.set(k, v),
      removeItem: (k: string) => void items.delete(k),
    });
    try {
      ServerStore.setServer('http://127.0.0.1:9000');
      expect(items.get('quillo.server')).toBe('http://127.0.0.1:9000');
      ServerStore.setServer(DEFAULT_SERVER);
      expect(items.has('quillo.server')).toBe(false);
      expect(ServerStore.get().server).toBe(DEFAULT_SERVER);

      const { readStoredServer } = await import('./ServerStore');
      items.set('quillo.server', 'ftp://nowhere');
      expect(readStoredServer()).toBe(DEFAULT_SERVER);
      items.set('quillo.server', 'https://Mine.example:8443/');
      expect(readStoredServer()).toBe('https://mine.example:8443');
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('defaults to the build-named address, which is never a real public domain', () => {
    expect(DEFAULT_SERVER).toMatch(/^https:\/\/[^/]+\.example$/);
  });
});

describe('requests', () => {
  it('builds the address from the server of the moment and drops only absent or empty query values', () => {
    expect(buildApiUrl('/documents')).toBe('https://cloud.test/api/v1/documents');
    expect(buildApiUrl('/documents', { q: '', a: undefined, b: null, zero: 0, no: false, t: 'חוזה & co' })).toBe(
      'https://cloud.test/api/v1/documents?zero=0&no=false&t=%D7%97%D7%95%D7%96%D7%94%20%26%20co',
    );
    ServerStore.set({ server: 'http://127.0.0.1:8787' });
    expect(buildApiUrl('/auth/me')).toBe('http://127.0.0.1:8787/api/v1/auth/me');
  });

  it('sends the default headers in order, the token only while held, and lets a call replace them', async () => {
    await apiGet('/auth/me');
    expect(Object.entries(sent[0].headers)).toEqual([
      ['Accept', 'application/json'],
      ['Accept-Language', 'he'],
      ['X-Quillo', '1'],
      ['X-Quillo-Client', 'desktop'],
    ]);
    setSessionToken('tok');
    LanguageStore.set({ lang: 'en' });
    await downloadPdf('/documents/7/file');
    expect(sent[1].headers).toMatchObject({
      Accept: 'application/pdf, application/json',
      'Accept-Language': 'en',
      Authorization: 'Bearer tok',
    });
    expect(sent[1].body).toBeUndefined();
  });

  it('sends JSON bodies, "{}" at least for a POST, and none for a GET', async () => {
    await apiPost('/auth/logout');
    expect(sent[0]).toMatchObject({ method: 'POST', body: '{}' });
    expect(sent[0].headers['Content-Type']).toBe('application/json');
    await apiGet('/documents');
    expect(sent[1].headers['Content-Type']).toBeUndefined();
  });

  it('yields nothing for 204 and fails with the parser error for a broken success body', async () => {
    answer = () => new Response(null, { status: 204 });
    await expect(apiPost('/auth/logout')).resolves.toBeUndefined();
    answer = () => new Response('<html>', { status: 200 });
    const failure = await apiGet('/documents').catch((e) => e);
    expect(failure).toBeInstanceOf(SyntaxError);
    expect(apiErrorText(failure).en).toBe('Something went wrong — try again');
  });

  it.each([
    [409, { code: 'locked' }, 'locked', 'HTTP 409', 'Something went wrong — try again'],
    [409, { code: 'conflict', message: 'Changed meanwhile' }, 'conflict', 'Changed meanwhile', 'Changed meanwhile'],
    [500, '<html>oops</html>', 'error', 'HTTP 500', 'Something went wrong — try again'],
    [400, { code: 7, message: ['x'] }, 'error', 'HTTP 400', 'Something went wrong — try again'],
    [502, { message: 'HTTP upstream failed' }, 'error', 'HTTP upstream failed', 'Something went wrong — try again'],
    [403, { code: 'no_tenant', message: 'Choose an organization first' }, 'no_tenant', 'Choose an organization first', 'Choose an organization first'],
  ])('a %i answer with %j fails with %s / %s', async (status, body, code, message, text) => {
    answer = () => json(status, body);
    const error = (await apiGet('/documents').catch((e) => e)) as ApiError;
    expect(error).toBeInstanceOf(ApiError);
    expect(error.name).toBe('ApiError');
    expect([error.status, error.code, error.message]).toEqual([status, code, message]);
    expect(apiErrorText(error).en).toBe(text);
  });

  it.each([
    ['/auth/me', true, 1],
    ['/documents/5/file', true, 1],
    ['/auth/login', true, 0],
    ['/auth/mfa', true, 0],
    ['/auth/logout', true, 0],
    ['/auth/providers', true, 0],
    ['/auth/me', false, 0],
  ])('a 401 to %s with a token held: %s calls the handler %i time(s), before the caller sees it', async (path, token, calls) => {
    setSessionToken(token ? 'tok' : null);
    answer = () => json(401, { code: 'unauthorized', message: 'Sign in again' });
    const error = await apiGet(path).catch((e) => {
      expect(unauthorized).toHaveBeenCalledTimes(calls);
      return e;
    });
    expect(error).toMatchObject({ status: 401, code: 'unauthorized' });
  });

  it('turns a transport failure into "network" and a silent server into "timeout" at each limit', async () => {
    answer = () => Promise.reject(new TypeError('Connection refused'));
    const down = await apiGet('/documents').catch((e) => e);
    expect(down).toMatchObject({ status: 0, code: 'network', message: 'network' });
    expect(apiErrorText(down)).toEqual({ he: 'אין חיבור לשרת של Quillo', en: "Can't reach the Quillo server" });

    vi.useFakeTimers();
    // Never answers; fails once its signal fires, as the shell's client does.
    answer = (req) =>
      new Promise((_, fail) => req.signal.addEventListener('abort', () => fail(new DOMException('aborted', 'AbortError'))));
    const limits: [() => Promise<unknown>, number][] = [
      [() => listDocuments(), 60_000],
      [() => downloadDocument({ id: 1, title: 't', status: 'draft', revision: 1, updated_at: '' }), 180_000],
      [() => uploadDocument(new Uint8Array([37]), 'a.pdf', 'a'), 300_000],
      [() => apiRequest('GET', '/x', { timeoutMs: 5_000 }), 5_000],
    ];
    for (const [start, limit] of limits) {
      let settled: unknown = null;
      const pending = start().catch((e) => (settled = e));
      await vi.advanceTimersByTimeAsync(limit - 1);
      expect(settled).toBeNull();
      await vi.advanceTimersByTimeAsync(1);
      await pending;
      expect(settled).toMatchObject({ status: 0, code: 'timeout' });
      expect(apiErrorText(settled).en).toBe("The server didn't answer in time");
    }
  });
});

describe('endpoints', () => {
  it('lists documents without a query when there is no search text', async () => {
    answer = () => json(200, []);
    await listDocuments('');
    await listDocuments('lease');
    expect(sent.map((s) => s.url)).toEqual(['https://cloud.test/api/v1/documents', 'https://cloud.test/api/v1/documents?q=lease']);
  });

  it('downloads the file of a signable document and the export of any other', async () => {
    answer = () => new Response(new Uint8Array([37, 80, 68, 70]), { status: 200 });
    const base = { title: 't', status: 'draft', revision: 'r', updated_at: '' };
    expect(await downloadDocument({ ...base, id: 'd1', content: { kind: 'pdf', file: 'a.pdf' } })).toEqual(new Uint8Array([37, 80, 68, 70]));
    await downloadDocument({ ...base, id: 'd2', content: { kind: 'pdf', file: '' } });
    await downloadDocument({ ...base, id: 'd3', content: { kind: 'richtext' } });
    expect(sent.map((s) => s.url.replace('https://cloud.test/api/v1', ''))).toEqual([
      '/documents/d1/file',
      '/documents/d2/export.pdf',
      '/documents/d3/export.pdf',
    ]);
  });

  it('uploads a multipart form: the file first, then non-empty fields, with no Content-Type of its own', async () => {
    answer = () => json(201, { id: 'n' });
    await uploadDocument(new Uint8Array([1, 2, 3]), 'lease.pdf', 'Lease');
    const form = sent[0].body as FormData;
    expect([...form.keys()]).toEqual(['file', 'title']);
    const file = form.get('file') as File;
    expect([file.name, file.type, file.size]).toEqual(['lease.pdf', 'application/pdf', 3]);
    expect(Object.keys(sent[0].headers).map((h) => h.toLowerCase())).not.toContain('content-type');
    await uploadDocument(new Uint8Array([1]), 'x.pdf', '');
    expect([...(sent[1].body as FormData).keys()]).toEqual(['file']);
  });

  it('keeps only enabled, rendered PNG signature assets, in their order', async () => {
    const asset = (id: string, fields: object) => ({ id, name: id, type: 'seal', image: 'data:image/png;base64,AA', enabled: true, needs_rendition: false, ...fields });
    answer = () =>
      json(200, [
        asset('a', {}),
        asset('off', { enabled: false }),
        asset('raw', { needs_rendition: true }),
        asset('svg', { image: 'data:image/svg+xml,<svg/>' }),
        asset('truthy', { enabled: 1 }),
        asset('b', {}),
      ]);
    expect((await listSignatureAssets()).map((a) => a.id)).toEqual(['a', 'b']);
  });
});
