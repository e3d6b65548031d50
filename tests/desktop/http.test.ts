// The page's HTTP client through the bridge: scope, request and answer,
// redirects, streaming and failures.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launch, type Desktop } from './driver';

let app: Desktop;
let server: Server;
let other: Server;
let base = '';
let otherBase = '';
const seen: string[] = [];
let release: (() => void) | null = null;
let aborted = false;

function route(req: IncomingMessage, res: ServerResponse, body: Buffer) {
  seen.push(req.url ?? '');
  switch (req.url) {
    case '/echo':
      res.writeHead(201, { 'content-type': 'application/json', 'x-answer': '42' });
      res.end(JSON.stringify({ method: req.method, headers: req.headers, body: body.toString('utf8') }));
      return;
    case '/redirect-in':
      res.writeHead(303, { location: '/echo' }).end('see other');
      return;
    case '/redirect-away':
      res.writeHead(307, { location: otherBase + '/echo' }).end();
      return;
    case '/redirect-out':
      res.writeHead(302, { location: 'http://192.0.2.1/' }).end();
      return;
    case '/stream':
      // The rest only comes once the page has read the first part: a client
      // that waits for the whole body never gets there.
      res.writeHead(200, { 'content-type': 'text/plain' });
      res.write('first part;');
      release = () => res.end('second part');
      return;
    case '/release':
      release?.();
      res.end('ok');
      return;
    case '/cut':
      res.writeHead(200, { 'content-length': '100000' });
      res.write('x'.repeat(1000), () => setTimeout(() => res.destroy(), 100));
      return;
    case '/endless':
      res.writeHead(200);
      res.on('close', () => (aborted = true));
      res.write('x'.repeat(1000));
      return;
    case '/bad-header':
      // Node refuses to write such a header; some servers do send them.
      req.socket.end('HTTP/1.1 200 OK\r\nBad Name: x\r\nx-good: 1\r\ncontent-length: 2\r\n\r\nok');
      return;
    default:
      res.writeHead(404).end();
  }
}

function serve(): Server {
  return createServer((req, res) => {
    const parts: Buffer[] = [];
    req.on('data', (d) => parts.push(d));
    req.on('end', () => route(req, res, Buffer.concat(parts)));
  });
}

beforeAll(async () => {
  server = serve();
  other = serve();
  await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
  await new Promise<void>((ok) => other.listen(0, '127.0.0.1', ok));
  base = `http://127.0.0.1:${(server.address() as { port: number }).port}`;
  otherBase = `http://localhost:${(other.address() as { port: number }).port}`;
  app = await launch();
});

afterAll(async () => {
  await app?.close();
  server?.closeAllConnections();
  await new Promise((ok) => server?.close(ok));
  other?.closeAllConnections();
  await new Promise((ok) => other?.close(ok));
});

describe('HTTP client', () => {
  it('sends the method, headers and body to the local machine and hands back status, headers and body', async () => {
    const out = await app.run<{ status: number; answer: string | null; json: Record<string, any> }>(
      `const res = await window.__QUILLO__.fetch(args[0] + '/echo', {
         method: 'POST', headers: { 'x-quillo': 'desktop', 'content-type': 'application/json' }, body: '{"שלום":1}' });
       return { status: res.status, answer: res.headers.get('x-answer'), json: await res.json() };`,
      base,
    );
    expect(out.status).toBe(201);
    expect(out.answer).toBe('42');
    expect(out.json).toMatchObject({ method: 'POST', body: '{"שלום":1}', headers: { 'x-quillo': 'desktop' } });
  });

  it('sends an untyped body without a type, and headers with empty values', async () => {
    const out = await app.run<{ method: string; headers: Record<string, string>; body: string }>(
      `const res = await window.__QUILLO__.fetch(args[0] + '/echo', {
         method: 'PUT', headers: { 'if-match': '' }, body: new TextEncoder().encode('%PDF-1.7') });
       return res.json();`,
      base,
    );
    expect(out).toMatchObject({ method: 'PUT', body: '%PDF-1.7', headers: { 'if-match': '' } });
    expect(out.headers['content-type']).toBeUndefined();
  });

  it('drops a response header the page could not hold and keeps the answer', async () => {
    const out = await app.run<{ status: number; good: string | null; text: string }>(
      `const res = await window.__QUILLO__.fetch(args[0] + '/bad-header');
       return { status: res.status, good: res.headers.get('x-good'), text: await res.text() };`,
      base,
    );
    expect(out).toEqual({ status: 200, good: '1', text: 'ok' });
  });

  it('reaches localhost by name as well', async () => {
    const local = base.replace('127.0.0.1', 'localhost');
    expect(await app.run(`return (await window.__QUILLO__.fetch(args[0] + '/echo')).status`, local)).toBe(201);
  });

  it.each([
    ['http to another host', 'http://example.com/', 'not allowed: http://example.com/'],
    ['another scheme', 'ftp://127.0.0.1/', expect.stringContaining('not allowed')],
    ['a redirect out of scope', '/redirect-out', 'not allowed: redirected to http://192.0.2.1/'],
  ])('refuses %s before anything leaves', async (_what, address, reason) => {
    const url = address.startsWith('/') ? base + address : address;
    const before = seen.length;
    const out = await app.fail(`return window.__QUILLO__.fetch(args[0])`, url);
    expect(out).toEqual({ reason, type: 'object' });
    expect(seen.slice(before).filter((u) => u !== '/redirect-out')).toEqual([]);
  });

  it('follows a redirect within scope, as GET after a 303', async () => {
    const out = await app.run<{ status: number; json: { method: string } }>(
      `const res = await window.__QUILLO__.fetch(args[0] + '/redirect-in', { method: 'POST', body: 'x' });
       return { status: res.status, json: await res.json() };`,
      base,
    );
    expect(out).toEqual({ status: 201, json: expect.objectContaining({ method: 'GET' }) });
  });

  it.each([
    ['keeps credentials on a redirect within the same server', '/redirect-in', true],
    ['drops credentials on a redirect to another server', '/redirect-away', false],
  ])('%s', async (_what, address, kept) => {
    const headers = await app.run<Record<string, string>>(
      `const res = await window.__QUILLO__.fetch(args[0], {
         headers: { authorization: 'Bearer secret', 'x-quillo': 'desktop' } });
       return (await res.json()).headers;`,
      base + address,
    );
    expect(headers['x-quillo']).toBe('desktop');
    expect(headers.authorization).toBe(kept ? 'Bearer secret' : undefined);
  });

  it('streams the body as it arrives', async () => {
    const text = await app.run<string>(
      `const res = await window.__QUILLO__.fetch(args[0] + '/stream');
       const reader = res.body.getReader();
       const decoder = new TextDecoder();
       let text = decoder.decode((await reader.read()).value, { stream: true });
       await (await window.__QUILLO__.fetch(args[0] + '/release')).text();
       for (;;) {
         const { done, value } = await reader.read();
         if (done) break;
         text += decoder.decode(value, { stream: true });
       }
       return text;`,
      base,
    );
    expect(text).toBe('first part;second part');
  });

  it('fails the body read when the connection drops part-way', async () => {
    const out = await app.fail(
      `const res = await window.__QUILLO__.fetch(args[0] + '/cut');
       const bytes = await res.arrayBuffer();
       return bytes.byteLength;`,
      base,
    );
    expect(out.reason).not.toBe('');
  });

  it('stops the transfer when the page aborts', async () => {
    aborted = false;
    await app.run(
      `const controller = new AbortController();
       const res = await window.__QUILLO__.fetch(args[0] + '/endless', { signal: controller.signal });
       const reader = res.body.getReader();
       await reader.read();
       controller.abort();
       await reader.cancel().catch(() => {});`,
      base,
    );
    await expect.poll(() => aborted, { timeout: 10_000 }).toBe(true);
  });
});
