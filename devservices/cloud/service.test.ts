// The reference service over HTTP, as the app's client meets it.
import { mkdtempSync, rmSync } from 'node:fs';
import { request } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { PDFDocument } from '@cantoo/pdf-lib';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { createTenant, createUser, currentCode, DEMO, expireSessions, setAssistantError, setFillRefusal, startDemoCloud } from './admin';
import { makeTextPdf } from './pdf';
import { startCloud, type CloudService } from './service';

// Counted, so a sign-in's password work can be compared between known and unknown addresses.
const scrypt = vi.hoisted(() => ({ calls: 0 }));
vi.mock('node:crypto', async (original) => {
  const crypto = await original<typeof import('node:crypto')>();
  return {
    ...crypto,
    scryptSync: (...args: Parameters<typeof crypto.scryptSync>) => {
      scrypt.calls++;
      return crypto.scryptSync(...args);
    },
  };
});

let dir: string;
let cloud: CloudService;
let clock = Date.now();
const UPLOAD_LIMIT = 200_000;

beforeAll(async () => {
  dir = mkdtempSync(join(tmpdir(), 'quillo-cloud-'));
  cloud = await startDemoCloud({ dataDir: dir, maxUploadBytes: UPLOAD_LIMIT, now: () => clock, sessionTtlMs: 60_000 });
});
afterAll(async () => {
  await cloud?.close();
  rmSync(dir, { recursive: true, force: true });
});

interface Call {
  token?: string;
  body?: unknown;
  raw?: string;
  form?: FormData;
}
async function call(method: string, path: string, { token, body, raw, form }: Call = {}) {
  const headers: Record<string, string> = { 'x-quillo': '1' };
  if (token) headers.authorization = `Bearer ${token}`;
  if (body !== undefined || raw !== undefined) headers['content-type'] = 'application/json';
  const res = await fetch(`${cloud.url}/api/v1${path}`, {
    method,
    headers,
    body: form ?? raw ?? (body === undefined ? undefined : JSON.stringify(body)),
  });
  const type = res.headers.get('content-type') ?? '';
  const data = type.includes('json') ? await res.json() : new Uint8Array(await res.arrayBuffer());
  return { status: res.status, data: data as any };
}

/** A JSON POST from the local address `from`, which the service takes for another client. */
function postFrom(from: string, path: string, body: unknown): Promise<{ status: number; data: any; retryAfter?: string }> {
  const { hostname, port } = new URL(cloud.url);
  const text = JSON.stringify(body);
  return new Promise((resolve, reject) => {
    const req = request(
      { host: hostname, port, localAddress: from, method: 'POST', path: `/api/v1${path}`, headers: { 'content-type': 'application/json' } },
      (res) => {
        const chunks: Buffer[] = [];
        res.on('data', (c: Buffer) => chunks.push(c));
        res.on('end', () => {
          const raw = Buffer.concat(chunks).toString('utf8');
          resolve({ status: res.statusCode!, data: raw ? JSON.parse(raw) : undefined, retryAfter: res.headers['retry-after'] });
        });
      },
    );
    req.on('error', reject);
    req.end(text);
  });
}

async function signIn(email = DEMO.users.dana.email) {
  const { data } = await call('POST', '/auth/login', { body: { email, password: DEMO.password } });
  const token = data.session_token as string;
  const me = (await call('POST', '/auth/tenant', { token, body: { tenant_id: data.tenants[0].id } })).data;
  return { token, me };
}

describe('sign-in', () => {
  it('signs in with a password, then chooses among its organizations', async () => {
    const login = await call('POST', '/auth/login', { body: { email: 'DANA@quillo.example', password: DEMO.password } });
    expect(login.status).toBe(200);
    expect(login.data.session_token).toMatch(/^[\w-]{40,}$/);
    expect(login.data.tenant_id).toBe('');
    expect(login.data.tenants.map((t: { name: string }) => t.name)).toEqual(DEMO.organizations);
    const token = login.data.session_token;
    expect((await call('GET', '/documents', { token })).data.code).toBe('no_tenant');
    const other = await call('POST', '/auth/tenant', { token, body: { tenant_id: 'ten_not_mine' } });
    expect(other.status).toBe(403);
    const chosen = await call('POST', '/auth/tenant', { token, body: { tenant_id: login.data.tenants[1].id } });
    expect(chosen.data.tenant_id).toBe(login.data.tenants[1].id);
    expect((await call('GET', '/auth/me', { token })).data.tenant_id).toBe(login.data.tenants[1].id);
  });

  it.each([
    [{ email: DEMO.users.dana.email, password: 'wrong' }, 401, 'invalid_credentials'],
    [{ email: 'nobody@quillo.example', password: DEMO.password }, 401, 'invalid_credentials'],
    [{ email: DEMO.users.dana.email }, 400, 'invalid_request'],
  ])('refuses %o with %i %s and a message', async (body, status, code) => {
    const out = await call('POST', '/auth/login', { body });
    expect(out.status).toBe(status);
    expect(out.data.code).toBe(code);
    expect(out.data.message).toBeTruthy();
  });

  it('spends one password hash on a refused sign-in, whether or not the address is known', async () => {
    // The first unknown address also makes the stand-in hash, once for the service's life.
    await call('POST', '/auth/login', { body: { email: 'first@quillo.example', password: 'x' } });
    for (const email of [DEMO.users.dana.email, 'nobody-else@quillo.example']) {
      scrypt.calls = 0;
      expect((await call('POST', '/auth/login', { body: { email, password: 'wrong' } })).status).toBe(401);
      expect([email, scrypt.calls]).toEqual([email, 1]);
    }
  });

  it('asks the second factor, takes each code once, and a recovery code once', async () => {
    const first = await call('POST', '/auth/login', { body: { email: DEMO.users.omer.email, password: DEMO.password } });
    expect(first.data).toEqual({ mfa_required: true, mfa_token: expect.any(String) });
    const wrong = await call('POST', '/auth/mfa', { body: { mfa_token: first.data.mfa_token, code: '000000' } });
    expect(wrong).toMatchObject({ status: 401, data: { code: 'invalid_code', message: 'Wrong verification code' } });

    const code = currentCode(cloud.store, DEMO.users.omer.email, clock);
    const spaced = `${code.slice(0, 3)} ${code.slice(3)}`;
    const ok = await call('POST', '/auth/mfa', { body: { mfa_token: first.data.mfa_token, code: spaced } });
    expect(ok.status).toBe(200);
    // One organization: chosen at once.
    expect(ok.data.tenant_id).toBe(ok.data.tenants[0].id);

    const again = await call('POST', '/auth/login', { body: { email: DEMO.users.omer.email, password: DEMO.password } });
    const replay = await call('POST', '/auth/mfa', { body: { mfa_token: again.data.mfa_token, code } });
    expect(replay.data.code).toBe('invalid_code');
    const recovery = await call('POST', '/auth/mfa', { body: { mfa_token: again.data.mfa_token, code: 'DEMO-recovery-1' } });
    expect(recovery.status).toBe(200);
    // The challenge is spent, and so is the recovery code.
    expect((await call('POST', '/auth/mfa', { body: { mfa_token: again.data.mfa_token, code: 'demo-recovery-1' } })).data.code).toBe(
      'mfa_expired',
    );
  });

  it('ends sessions on sign-out and on expiry; unknown tokens answer 401', async () => {
    const { token } = await signIn();
    expect((await call('GET', '/auth/me', { token })).status).toBe(200);
    expect((await call('POST', '/auth/logout', { token, body: {} })).status).toBe(204);
    expect((await call('GET', '/auth/me', { token })).status).toBe(401);
    expect((await call('GET', '/auth/me', { token: 'made-up' })).status).toBe(401);
    expect((await call('GET', '/auth/me')).data.code).toBe('unauthorized');

    const second = await signIn();
    clock += 61_000;
    expect((await call('GET', '/documents', { token: second.token })).status).toBe(401);
    const third = await signIn();
    expireSessions(cloud.store, DEMO.users.dana.email);
    expect((await call('GET', '/auth/me', { token: third.token })).status).toBe(401);
  });
});

describe('guessing', () => {
  const MINUTE = 60_000;
  const login = (from: string, email: string, password: string) => postFrom(from, '/auth/login', { email, password });
  const challenge = async (email = DEMO.users.omer.email) =>
    (await login('127.0.5.1', email, DEMO.password)).data.mfa_token as string;
  const verify = (from: string, mfa_token: string, code: string) => postFrom(from, '/auth/mfa', { mfa_token, code });
  // A day's quiet between tests: every count starts over.
  afterEach(() => {
    clock += 24 * 60 * MINUTE;
  });

  it('takes five wrong codes per challenge', async () => {
    const token = await challenge();
    for (let i = 0; i < 5; i++) expect((await verify('127.0.1.1', token, '000000')).data.code).toBe('invalid_code');
    const code = currentCode(cloud.store, DEMO.users.omer.email, clock);
    expect((await verify('127.0.1.1', token, code)).data.code).toBe('mfa_expired');
  });

  it("bounds an account's codes over fresh challenges and clients, then backs off, refusing even the right code", async () => {
    const statuses: number[] = [];
    for (let c = 0; c < 40; c++) {
      const token = await challenge();
      for (let i = 0; i < 5; i++) statuses.push((await verify(`127.0.2.${1 + (c % 4)}`, token, `00000${i}`)).status);
    }
    expect(statuses.filter((s) => s === 401)).toHaveLength(5);
    expect(statuses.filter((s) => s === 429)).toHaveLength(195);

    const held = await verify('127.0.2.9', await challenge(), currentCode(cloud.store, DEMO.users.omer.email, clock));
    expect(held).toMatchObject({ status: 429, retryAfter: '30', data: { code: 'too_many_attempts', message: expect.stringContaining('30 seconds') } });
    // Each wrong code past the free ones doubles the wait.
    clock += 30_000;
    expect((await verify('127.0.2.9', await challenge(), '000000')).status).toBe(401);
    expect((await verify('127.0.2.9', await challenge(), '000000')).retryAfter).toBe('60');
    clock += 60_000;
    const ok = await verify('127.0.2.9', await challenge(), currentCode(cloud.store, DEMO.users.omer.email, clock));
    expect(ok.status).toBe(200);
    // The right code starts the account over.
    expect((await verify('127.0.2.9', await challenge(), '000000')).status).toBe(401);
  });

  it('bounds one client guessing codes over several accounts', async () => {
    const [second, third] = ['mfa-second@quillo.example', 'mfa-third@quillo.example'];
    for (const email of [second, third]) {
      const id = createUser(cloud.store, { email, name: 'Other', password: DEMO.password, totpSecret: DEMO.totpSecret });
      createTenant(cloud.store, `${email} org`, [id]);
    }
    for (const [email, times] of [[DEMO.users.omer.email, 4], [second, 4], [third, 2]] as const)
      for (let i = 0; i < times; i++) expect((await verify('127.0.3.1', await challenge(email), '000000')).status).toBe(401);
    // No account has had its five, but the client has had its ten.
    expect((await verify('127.0.3.1', await challenge(third), '000000')).status).toBe(429);
    expect((await verify('127.0.3.2', await challenge(third), '000000')).status).toBe(401);
  });

  it("backs off a client's wrong passwords for an address without locking its owner out", async () => {
    const dana = DEMO.users.dana.email;
    const attacker = '127.0.4.1';
    for (let i = 0; i < 5; i++) expect((await login(attacker, dana, `guess-${i}`)).status).toBe(401);
    for (let i = 0; i < 10; i++) {
      const out = await login(attacker, i % 2 ? dana.toUpperCase() : dana, i === 9 ? DEMO.password : 'x');
      expect(out).toMatchObject({ status: 429, retryAfter: '30', data: { code: 'too_many_attempts' } });
    }
    // Dana, from her own computer, is not held up.
    expect((await login('127.0.4.2', dana, 'typo')).status).toBe(401);
    expect((await login('127.0.4.2', dana, DEMO.password)).status).toBe(200);

    clock += 30_000;
    expect((await login(attacker, dana, 'again')).status).toBe(401);
    expect((await login(attacker, dana, 'again')).retryAfter).toBe('60');
    clock += 60_000;
    expect((await login(attacker, dana, 'again')).status).toBe(401);
    expect((await login(attacker, dana, 'again')).retryAfter).toBe('120');
    // Long waits are told in minutes, and never pass an hour.
    for (let i = 0; i < 8; i++) {
      clock += 60 * MINUTE;
      expect((await login(attacker, dana, 'again')).status).toBe(401);
    }
    expect(await login(attacker, dana, 'again')).toMatchObject({ retryAfter: '3600', data: { message: expect.stringContaining('60 minutes') } });
    // A day of quiet forgets it all.
    clock += 24 * 60 * MINUTE;
    expect((await login(attacker, dana, 'again')).status).toBe(401);
  });

  it('bounds one client spreading wrong passwords over many addresses', async () => {
    for (let i = 0; i < 20; i++) expect((await login('127.0.6.1', `user${i}@quillo.example`, 'x')).status).toBe(401);
    expect((await login('127.0.6.1', 'user-new@quillo.example', 'x')).status).toBe(429);
    expect((await login('127.0.6.1', DEMO.users.dana.email, DEMO.password)).status).toBe(429);
    expect((await login('127.0.6.2', DEMO.users.dana.email, DEMO.password)).status).toBe(200);
  });

  it('keeps the counts across a restart', async () => {
    for (let i = 0; i < 5; i++) expect((await login('127.0.7.1', DEMO.users.dana.email, 'x')).status).toBe(401);
    await cloud.close();
    cloud = await startCloud({ dataDir: dir, maxUploadBytes: UPLOAD_LIMIT, now: () => clock, sessionTtlMs: 60_000 });
    expect((await login('127.0.7.1', DEMO.users.dana.email, 'x')).status).toBe(429);
  });
});

describe('documents', () => {
  let token: string;
  beforeAll(async () => {
    ({ token } = await signIn());
  });
  const byTitle = async (title: string) =>
    ((await call('GET', '/documents', { token })).data as { title: string; id: string; revision: string }[]).find(
      (d) => d.title === title,
    )!;

  it('lists, searches and downloads; a non-PDF document exports', async () => {
    const all = (await call('GET', '/documents', { token })).data;
    expect(all.map((d: { title: string }) => d.title).sort()).toEqual(['Meeting notes', 'Non-disclosure agreement', 'Service agreement']);
    expect((await call('GET', '/documents?q=AGREE', { token })).data).toHaveLength(2);
    const notes = await byTitle('Meeting notes');
    expect((await call('GET', `/documents/${notes.id}/file`, { token })).status).toBe(404);
    const exported = await call('GET', `/documents/${notes.id}/export.pdf`, { token });
    expect(Buffer.from(exported.data.subarray(0, 5)).toString()).toBe('%PDF-');
    expect((await call('GET', '/documents/doc_unknown/file', { token })).status).toBe(404);
  });

  it('uploads PDFs only, within the size limit', async () => {
    const pdf = await makeTextPdf('Upload', ['hello']);
    const form = (bytes: Uint8Array, name = 'upload.pdf', title = 'My upload') => {
      const f = new FormData();
      f.append('file', new Blob([bytes as BlobPart], { type: 'application/pdf' }), name);
      if (title) f.append('title', title);
      return f;
    };
    const ok = await call('POST', '/documents/upload', { token, form: form(pdf) });
    expect(ok).toMatchObject({ status: 201, data: { title: 'My upload', version: 1, content: { kind: 'pdf' } } });
    expect((await call('POST', '/documents/upload', { token, form: form(pdf, 'x.pdf', '') })).data.title).toBe('x');
    const notPdf = await call('POST', '/documents/upload', { token, form: form(new TextEncoder().encode('hello')) });
    expect(notPdf).toMatchObject({ status: 415, data: { code: 'not_pdf' } });
    const broken = await call('POST', '/documents/upload', { token, form: form(new TextEncoder().encode('%PDF-1.7 no body')) });
    expect(broken).toMatchObject({ status: 422, data: { code: 'unreadable_pdf' } });
    const big = new Uint8Array(UPLOAD_LIMIT + 100_000);
    big.set(new TextEncoder().encode('%PDF-1.7'));
    const tooBig = await call('POST', '/documents/upload', { token, form: form(big) });
    expect(tooBig).toMatchObject({ status: 413, data: { code: 'too_large', message: expect.stringContaining('MB') } });
    const noFile = new FormData();
    noFile.append('title', 't');
    expect((await call('POST', '/documents/upload', { token, form: noFile })).status).toBe(400);
  });

  it('signs at the placements with the current revision only', async () => {
    const doc = await byTitle('Service agreement');
    const assets = (await call('GET', '/signature-assets', { token })).data;
    expect(assets).toHaveLength(2);
    expect(assets[0]).toMatchObject({ enabled: true, needs_rendition: false, image: expect.stringMatching(/^data:image\/png/) });
    const body = { revision: doc.revision, asset_id: assets[0].id, placements: [{ page: 1, x: 300, y: 200, width: 150, height: 50 }] };
    const signed = await call('POST', `/documents/${doc.id}/pdf/sign`, { token, body });
    expect(signed.status).toBe(200);
    expect(signed.data.revision).not.toBe(doc.revision);
    expect(signed.data.version).toBe(2);
    const file = await call('GET', `/documents/${doc.id}/file`, { token });
    const pdf = await PDFDocument.load(file.data);
    expect(pdf.getPage(0).node.Resources()!.toString()).toContain('XObject');

    const stale = await call('POST', `/documents/${doc.id}/pdf/sign`, { token, body });
    expect(stale).toMatchObject({ status: 409, data: { code: 'conflict' } });
    const badPage = await call('POST', `/documents/${doc.id}/pdf/sign`, {
      token,
      body: { ...body, revision: signed.data.revision, placements: [{ page: 9, x: 1, y: 1, width: 1, height: 1 }] },
    });
    expect(badPage.status).toBe(400);
  });

  it('answers 409 "locked" for a sent document, and bad input with 400', async () => {
    const sent = await byTitle('Non-disclosure agreement');
    const fill = await call('POST', `/documents/${sent.id}/pdf/fill`, {
      token,
      body: { revision: sent.revision, fills: [{ page: 1, x: 1, y: 1, width: 50, height: 12, text: 'x' }] },
    });
    expect(fill).toMatchObject({ status: 409, data: { code: 'locked' } });
    for (const raw of ['{oops', '[]', '"text"']) {
      const out = await call('POST', `/documents/${sent.id}/pdf/ask`, { token, raw });
      expect(out).toMatchObject({ status: 400, data: { code: 'invalid_json' } });
    }
    expect((await call('POST', `/documents/${sent.id}/pdf/ask`, { token, body: {} })).status).toBe(400);
    expect((await call('DELETE', `/documents/${sent.id}/file`, { token })).status).toBe(405);
  });

  it('proposes fills from the blanks, writes them, and restores the version before', async () => {
    const doc = await byTitle('Service agreement');
    const ask = await call('POST', `/documents/${doc.id}/pdf/ask`, { token, body: { question: 'Fill in the blanks' } });
    expect(ask.status).toBe(200);
    expect(ask.data.model).toBeTruthy();
    const labels = ask.data.fills.map((f: { label: string }) => f.label);
    expect(labels).toEqual(['Client name [___]', 'Date [___]']);
    expect(ask.data.fills[0].text).toBe('Dana Levi');
    expect(ask.data.fills[1].text).toMatch(/^\d\d\/\d\d\/\d{4}$/);
    expect(ask.data.missing).toEqual(['ID number', 'Signature']);

    const filled = await call('POST', `/documents/${doc.id}/pdf/fill`, { token, body: { revision: doc.revision, fills: ask.data.fills } });
    expect(filled.status).toBe(200);
    expect(filled.data.version).toBe(filled.data.document.version);
    const back = await call('POST', `/documents/${doc.id}/pdf/restore`, { token, body: { version: filled.data.version - 1 } });
    expect(back.status).toBe(200);
    expect(back.data.version).toBe(filled.data.version + 1);
    expect((await call('POST', `/documents/${doc.id}/pdf/restore`, { token, body: { version: 99 } })).status).toBe(404);

    const sent = await byTitle('Non-disclosure agreement');
    const locked = await call('POST', `/documents/${sent.id}/pdf/ask`, { token, body: { question: 'Which dates appear?' } });
    expect(locked.data.answer).toContain('01/03/2026');
  });

  it('fails or refuses as switched for tests', async () => {
    const doc = await byTitle('Service agreement');
    const store = cloud.store;
    try {
      setAssistantError(store, 'ai_failed');
      expect((await call('POST', `/documents/${doc.id}/pdf/ask`, { token, body: { question: 'Summarize' } })).data.code).toBe('ai_failed');
      setAssistantError(store, null);
      setFillRefusal(store, 'permission');
      const out = await call('POST', `/documents/${doc.id}/pdf/ask`, { token, body: { question: 'Fill in the blanks' } });
      expect(out.data.fill_unavailable).toBe('permission');
    } finally {
      setFillRefusal(store, null);
    }
  });

  it("shows the web site's send page only to a session of the document's organization, escaped, without its file", async () => {
    const doc = await byTitle('Service agreement');
    const page = async (id: string, headers: Record<string, string> = {}) => {
      const res = await fetch(`${cloud.url}/documents/${id}?send=1`, { headers });
      expect(res.headers.get('content-type')).toContain('text/html');
      return { status: res.status, html: await res.text() };
    };
    const signedIn = await page(doc.id, { authorization: `Bearer ${token}` });
    expect(signedIn.html).toContain('<h1>Service agreement</h1>');
    expect(signedIn.html).toContain('The document was sent for signature.');

    // Without a session, any id, known or not, gets the same page.
    const outsiderId = createUser(cloud.store, { email: 'outsider@quillo.example', name: 'Out', password: DEMO.password });
    createTenant(cloud.store, 'Elsewhere', [outsiderId]);
    const outsider = (await call('POST', '/auth/login', { body: { email: 'outsider@quillo.example', password: DEMO.password } })).data;
    const generic = await page(doc.id);
    for (const other of [await page('doc_nope'), await page(doc.id, { authorization: 'Bearer made-up' }), await page(doc.id, { authorization: `Bearer ${outsider.session_token}` })])
      expect(other).toEqual(generic);
    expect(generic.status).toBe(200);
    expect(generic.html).toContain('Sign in to Quillo');
    for (const secret of ['Service agreement', 'Version', doc.id, 'draft', 'sent for signature']) expect(generic.html).not.toContain(secret);

    const f = new FormData();
    f.append('file', new Blob([(await makeTextPdf('x', ['y'])) as BlobPart]), 'x.pdf');
    f.append('title', '<script>alert(1)</script>');
    const up = await call('POST', '/documents/upload', { token, form: f });
    const escaped = await (await fetch(`${cloud.url}/documents/${up.data.id}`, { headers: { authorization: `Bearer ${token}` } })).text();
    expect(escaped).toContain('&lt;script&gt;');
    expect(escaped).not.toContain('<script>');
  });

  it('keeps everything across a restart', async () => {
    const before = (await call('GET', '/documents', { token })).data;
    await cloud.close();
    cloud = await startCloud({ dataDir: dir, maxUploadBytes: UPLOAD_LIMIT, now: () => clock, sessionTtlMs: 60_000 });
    expect((await call('GET', '/documents', { token })).data).toEqual(before);
  });
});
