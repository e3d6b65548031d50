// The page's HTTP client through the bridge: scope, request and answer,
// redirects, streaming and failures.
import { createHash } from 'node:crypto';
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
let headClosed = false;

function route(req: IncomingMessage, res: ServerResponse, body: Buffer) {
  seen.push(req.url ?? '');
  switch (req.url) {
    case '/echo':
      res.writeHead(201, { 'content-type': 'application/json', 'x-answer': '42', 'set-cookie': 'session=secret' });
      res.end(JSON.stringify({ method: req.method, headers: req.headers, body: body.toString('utf8') }));
      return;
    case '/form':
      // Read by a parser we did not write; files come back as name, type and sha-256.
      void new Request('http://form.invalid/', { method: 'POST', headers: { 'content-type': req.headers['content-type'] ?? '' }, body: new Uint8Array(body) })
        .formData()
        .then(async (form) => {
          const entries: unknown[] = [];
          for (const [name, value] of form) {
            entries.push(
              typeof value === 'string'
                ? [name, value]
                : [name, value.name, value.type, createHash('sha256').update(Buffer.from(await value.arrayBuffer())).digest('hex')],
            );
          }
          return { type: req.headers['content-type'], entries };
        })
        .then(
          (json) => res.writeHead(200, { 'content-type': 'application/json' }).end(JSON.stringify(json)),
          (e) => res.writeHead(400).end(String(e)),
        );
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
    case '/silent':
      // Accepts the request and never answers.
      return;
    case '/slow-head': {
      // A head that never completes, one byte at a time, so only the page's
      // abort can end the transfer (the stall limit never fires).
      headClosed = false;
      const head = 'HTTP/1.1 200 OK\r\nx-slow: ' + 'x'.repeat(1000);
      let i = 0;
      const timer = setInterval(() => req.socket.write(head[i++ % head.length]), 200);
      req.socket.on('close', () => {
        clearInterval(timer);
        headClosed = true;
      });
      return;
    }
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
  // The stall limit shortened for the test (honoured only with --automation).
  app = await launch({ env: { QUILLO_HTTP_STALL_SECONDS: '3' } });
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

  it('sends a form holding files as multipart/form-data that a server reads back exactly', async () => {
    // Every byte value, and the sequences a multipart body is built from.
    const bytes = Buffer.concat([Buffer.from('%PDF-1.7\r\n--\r\n'), Buffer.from(Array.from({ length: 256 }, (_, i) => i))]);
    const sha = createHash('sha256').update(bytes).digest('hex');
    const out = await app.run<{ type: string; entries: unknown[] }>(
      `const bytes = Uint8Array.from(args[1]);
       const form = new FormData();
       form.append('file', new Blob([bytes], { type: 'application/pdf' }), 'חוזה "סופי".pdf');
       form.append('title', args[2]);
       form.append('na"me', 'v');
       form.append('untyped', new Blob([bytes]));
       const res = await window.__QUILLO__.fetch(args[0] + '/form', { method: 'POST', body: form, headers: { 'x-quillo': '1' } });
       if (!res.ok) throw await res.text();
       return res.json();`,
      base,
      [...bytes],
      'חוזה\nשורה\r\nשנייה\rשלישית',
    );
    expect(out.type).toMatch(/^multipart\/form-data; boundary=\S+$/);
    expect(out.entries).toEqual([
      ['file', 'חוזה "סופי".pdf', 'application/pdf', sha],
      ['title', 'חוזה\r\nשורה\r\nשנייה\r\nשלישית'],
      ['na"me', 'v'],
      ['untyped', 'blob', 'application/octet-stream', sha],
    ]);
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
    ['keeps credentials and keys on a redirect within the same server', '/redirect-in', true],
    ['carries only safelisted headers on a redirect to another server', '/redirect-away', false],
  ])('%s', async (_what, address, kept) => {
    const headers = await app.run<Record<string, string>>(
      `const res = await window.__QUILLO__.fetch(args[0], {
         headers: { authorization: 'Bearer secret', 'x-api-key': 'key', 'x-quillo': 'desktop', accept: 'application/json' } });
       return (await res.json()).headers;`,
      base + address,
    );
    expect(headers.accept).toBe('application/json');
    expect([headers.authorization, headers['x-api-key'], headers['x-quillo']]).toEqual(
      kept ? ['Bearer secret', 'key', 'desktop'] : [undefined, undefined, undefined],
    );
  });

  it('refuses a redirect to another server that would resend the body', async () => {
    seen.length = 0;
    const out = await app.fail(`return window.__QUILLO__.fetch(args[0] + '/redirect-away', { method: 'PUT', body: 'contract' });`, base);
    expect(out.reason).toBe("not allowed: a redirect to another server would resend the request's body");
    expect(seen).toEqual(['/redirect-away']);
  });

  it('never hands a cookie to the page and refuses header values with control characters', async () => {
    const out = await app.run<{ cookie: string | null; raw: string }>(
      `const res = await window.__QUILLO__.fetch(args[0] + '/echo');
       const bad = await window.__QUILLO__.fetch(args[0] + '/echo', { headers: { 'x-a': 'one\u0007two' } }).then(() => 'sent', (e) => e.message);
       return { cookie: res.headers.get('set-cookie'), raw: bad };`,
      base,
    );
    expect(out.cookie).toBeNull();
    expect(out.raw).not.toBe('sent');
  });

  it('ends a request the server never answers with the time-limit error', async () => {
    const out = await app.fail(`return window.__QUILLO__.fetch(args[0] + '/silent');`, base);
    expect(out.reason).toMatch(/^the server did not answer in time/);
  });

  it('frees the transfer when the page aborts before the answer\'s head arrives', async () => {
    const out = await app.run<string>(
      `const controller = new AbortController();
       const pending = window.__QUILLO__.fetch(args[0] + '/slow-head', { signal: controller.signal });
       await new Promise((ok) => setTimeout(ok, 1000));
       controller.abort();
       return pending.then(() => 'answered', (e) => e.name);`,
      base,
    );
    expect(out).toBe('AbortError');
    await expect.poll(() => headClosed, { timeout: 20_000 }).toBe(true);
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
