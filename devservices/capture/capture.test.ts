import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { startCaptureService, type CaptureService, type CaptureServiceOptions } from './server';

// A 1×1 transparent PNG.
const PNG = new Uint8Array(
  Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==', 'base64'),
);

let service: CaptureService | undefined;
let dataDir: string;

beforeEach(() => {
  dataDir = mkdtempSync(join(tmpdir(), 'quillo-capture-'));
});
afterEach(async () => {
  await service?.close();
  service = undefined;
  rmSync(dataDir, { recursive: true, force: true });
});

async function start(options: Partial<CaptureServiceOptions> = {}) {
  service = await startCaptureService({ dataDir, ...options });
  return service.url;
}

interface Created {
  id: string;
  poll_key: string;
  url: string;
  expires_in: number;
}

async function create(base: string, lang = 'he'): Promise<Created> {
  const res = await fetch(`${base}/api/capture`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ lang }),
  });
  expect(res.status).toBe(201);
  return (await res.json()) as Created;
}

const phoneKey = (s: Created) => new URL(s.url).hash.slice(1);
const poll = (base: string, s: Created, key = s.poll_key) =>
  fetch(`${base}/api/capture/${s.id}`, { headers: { Authorization: `Bearer ${key}` } });
const cancel = (base: string, s: Created, key = s.poll_key) =>
  fetch(`${base}/api/capture/${s.id}`, { method: 'DELETE', headers: { Authorization: `Bearer ${key}` } });
const upload = (base: string, s: Created, body: Uint8Array<ArrayBuffer> = PNG, key = phoneKey(s), type = 'image/png') =>
  fetch(`${base}/api/capture/${s.id}/image`, {
    method: 'PUT',
    headers: { Authorization: `Bearer ${key}`, 'Content-Type': type },
    body,
  });
const images = () => readdirSync(join(dataDir, 'images')).filter((n) => n.endsWith('.png'));

describe('capture service', () => {
  it('hands one picture from the phone to the desktop once, then forgets it', async () => {
    const base = await start({ publicUrl: 'https://capture.example/' });
    const s = await create(base, 'he');
    expect(s.expires_in).toBe(600);
    expect(s.url).toMatch(new RegExp(`^https://capture\\.example/c/${s.id}#[A-Za-z0-9_-]{40,}$`));
    expect(s.poll_key).not.toBe(phoneKey(s));

    expect(await (await poll(base, s)).json()).toEqual({ status: 'waiting' });

    const page = await fetch(`${base}/c/${s.id}`);
    expect(page.status).toBe(200);
    expect(page.headers.get('content-security-policy')).toContain("script-src 'self'");
    const html = await page.text();
    expect(html).toMatch(/<html lang="he" dir="rtl"/);
    expect(html).toContain('שליחה');

    expect((await upload(base, s)).status).toBe(201);
    const second = await upload(base, s);
    expect(second.status).toBe(409);
    expect((await second.json()).error).toMatch(/already sent/);
    expect(images()).toHaveLength(1);

    const ready = await poll(base, s);
    expect(ready.status).toBe(200);
    expect(await ready.json()).toEqual({ status: 'ready', image: `data:image/png;base64,${Buffer.from(PNG).toString('base64')}` });
    expect(images()).toEqual([]);

    expect((await poll(base, s)).status).toBe(410);
    expect((await upload(base, s)).status).toBe(410);
    expect((await fetch(`${base}/c/${s.id}`)).status).toBe(410);
  });

  it('refuses wrong keys, unknown sessions and bad bodies with a clear message', async () => {
    const base = await start({ maxImageBytes: 1000 });
    const s = await create(base, 'en');
    const json = (body: string, type = 'application/json') =>
      fetch(`${base}/api/capture`, { method: 'POST', headers: { 'Content-Type': type }, body });
    const notPng = Buffer.alloc(200, 7);
    const cases: [string, () => Promise<Response>, number, RegExp][] = [
      ['no key', () => fetch(`${base}/api/capture/${s.id}`), 401, /wrong or missing key/],
      ['wrong poll key', () => poll(base, s, 'x'.repeat(43)), 401, /wrong or missing key/],
      ['the phone key cannot poll', () => poll(base, s, phoneKey(s)), 401, /wrong or missing key/],
      ['the poll key cannot upload', () => upload(base, s, PNG, s.poll_key), 401, /wrong or missing key/],
      ['the phone key cannot cancel', () => cancel(base, s, phoneKey(s)), 401, /wrong or missing key/],
      ['unknown session', () => poll(base, { ...s, id: 'A'.repeat(22) }), 404, /no such capture session/],
      ['malformed id', () => poll(base, { ...s, id: '%E0%A4%A' }), 404, /not found/],
      ['not a PNG', () => upload(base, s, notPng), 415, /not a PNG/],
      ['not sent as PNG', () => upload(base, s, PNG, phoneKey(s), 'image/jpeg'), 415, /image\/png/],
      ['oversized', () => upload(base, s, Buffer.alloc(5000)), 413, /larger than 1000 bytes/],
      ['bad JSON', () => json('{'), 400, /not valid JSON/],
      ['unknown language', () => json('{"lang":"fr"}'), 400, /lang must be/],
      ['not JSON', () => json('lang=he', 'text/plain'), 415, /must be JSON/],
      ['wrong method', () => fetch(`${base}/api/capture`), 405, /POST/],
    ];
    for (const [name, send, status, message] of cases) {
      const res = await send();
      expect([name, res.status]).toEqual([name, status]);
      expect([name, (await res.json()).error]).toEqual([name, expect.stringMatching(message)]);
    }
    // None of it touched the session.
    expect(await (await poll(base, s)).json()).toEqual({ status: 'waiting' });
    expect(images()).toEqual([]);
  });

  it('ends a session at its deadline and on cancel, deleting a picture nobody took', async () => {
    let clock = Date.now();
    const base = await start({ lifeSeconds: 60, now: () => clock });
    const late = await create(base);
    const cancelled = await create(base);
    expect((await upload(base, late)).status).toBe(201);
    expect((await upload(base, cancelled)).status).toBe(201);

    expect((await cancel(base, cancelled)).status).toBe(204);
    expect((await cancel(base, cancelled)).status).toBe(410);
    expect((await poll(base, cancelled)).status).toBe(410);
    expect(images()).toHaveLength(1);

    clock += 60_000;
    expect((await poll(base, late)).status).toBe(410);
    expect(images()).toEqual([]);
    const fresh = await create(base);
    clock += 59_999;
    expect((await fetch(`${base}/c/${fresh.id}`)).status).toBe(200);
    clock += 1;
    expect((await upload(base, fresh)).status).toBe(410);
    const page = await fetch(`${base}/c/${fresh.id}`);
    expect(page.status).toBe(410);
    expect(await page.text()).toContain('הקוד פג תוקף');
  });

  it('keeps sessions on disk across a restart, with keys only as digests', async () => {
    let base = await start();
    const s = await create(base, 'en');
    await service!.close();
    base = await start();
    expect(await (await poll(base, s)).json()).toEqual({ status: 'waiting' });
    const stored = readdirSync(join(dataDir, 'sessions')).map((n) => readFileSync(join(dataDir, 'sessions', n), 'utf8'));
    expect(stored).toHaveLength(1);
    expect(stored[0]).toContain('"lang":"en"');
    expect(stored[0]).not.toContain(s.poll_key);
    expect(stored[0]).not.toContain(phoneKey(s));
  });

  it('lets the desktop web page call it from another origin', async () => {
    const base = await start();
    const res = await fetch(`${base}/api/capture/x`, {
      method: 'OPTIONS',
      headers: { Origin: 'http://127.0.0.1:1', 'Access-Control-Request-Method': 'DELETE' },
    });
    expect(res.status).toBe(204);
    expect(res.headers.get('access-control-allow-origin')).toBe('*');
    expect(res.headers.get('access-control-allow-headers')).toMatch(/Authorization/);
    expect(res.headers.get('access-control-allow-methods')).toMatch(/DELETE/);
  });
});
