// The phone-capture service: one-time sessions the desktop creates and polls,
// and the page the phone opens to draw and send a signature. No accounts: the
// desktop holds a poll key, the phone's link carries its own upload key.
import { createServer, type IncomingMessage, type ServerResponse } from 'node:http';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { bearer, listen, readBody } from '../http';
import { checkPng } from './png';
import { keyMatches, SessionStore, type Lang, type SessionRecord } from './sessions';
import { phonePage, type PhonePageState } from './phone/page';

export interface CaptureServiceOptions {
  /** Folder for session records and pictures; created when missing. */
  dataDir: string;
  host?: string;
  /** 0 (the default) lets the system choose a free port. */
  port?: number;
  /** Base address the phone's links use; the listening address when not given. */
  publicUrl?: string;
  /** Life of a session in seconds; ten minutes unless given. */
  lifeSeconds?: number;
  /** Largest accepted picture in bytes. */
  maxImageBytes?: number;
  /** Clock, for tests. */
  now?: () => number;
  /** Sees every request before it is answered; an answer waits for a returned promise. */
  onRequest?: (request: { method: string; path: string; authorization?: string }) => void | Promise<void>;
}

export interface CaptureService {
  url: string;
  close(): Promise<void>;
}

const MAX_JSON_BYTES = 4096;
const ENDED_FOR_PHONE = 'this capture session has expired or was cancelled';
const DEFAULT_MAX_IMAGE = 2 * 1024 * 1024;
const SWEEP_EVERY_MS = 30_000;
const PHONE_ASSETS: Record<string, string> = {
  '/phone/pad.js': 'text/javascript; charset=utf-8',
  '/phone/pad.css': 'text/css; charset=utf-8',
};

function pathSegment(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    throw new HttpError(404, 'not found');
  }
}

class HttpError extends Error {
  constructor(
    readonly status: number,
    message: string,
  ) {
    super(message);
  }
}

const gone = (message: string) => new HttpError(410, message);

// The desktop's web variant calls from its own origin; keys travel in a header, never in cookies.
const CORS = {
  'Access-Control-Allow-Origin': '*',
  'Access-Control-Allow-Methods': 'GET, POST, PUT, DELETE, OPTIONS',
  'Access-Control-Allow-Headers': 'Authorization, Content-Type',
  'Access-Control-Max-Age': '600',
};

function sendJson(res: ServerResponse, status: number, body?: unknown, headers: Record<string, string> = {}): void {
  const text = body === undefined ? '' : JSON.stringify(body);
  res.writeHead(status, {
    ...CORS,
    'Cache-Control': 'no-store',
    ...(body === undefined ? {} : { 'Content-Type': 'application/json; charset=utf-8' }),
    ...headers,
  });
  res.end(text);
}

export async function startCaptureService(options: CaptureServiceOptions): Promise<CaptureService> {
  const store = new SessionStore(options.dataDir, options.now);
  const lifeMs = (options.lifeSeconds ?? 600) * 1000;
  const maxImage = options.maxImageBytes ?? DEFAULT_MAX_IMAGE;
  let publicUrl = '';
  // Uploads still being read or written; a second one for the same session is refused.
  const uploading = new Set<string>();

  /** The session named in the path, once its key is right. */
  function authorised(req: IncomingMessage, id: string, which: 'poll' | 'phone'): SessionRecord {
    const record = store.get(id);
    if (!record) throw new HttpError(404, 'no such capture session');
    const key = bearer(req);
    if (!key || !keyMatches(key, which === 'poll' ? record.pollKeyHash : record.phoneKeyHash)) {
      throw new HttpError(401, 'wrong or missing key for this capture session');
    }
    return record;
  }

  async function create(req: IncomingMessage, res: ServerResponse) {
    if (!/^application\/json\b/i.test(req.headers['content-type'] ?? '')) {
      throw new HttpError(415, 'the request body must be JSON');
    }
    let body: { lang?: unknown };
    try {
      const raw = await readBody(req, MAX_JSON_BYTES, () => new HttpError(413, 'the request body is too large'));
      body = JSON.parse(raw.toString('utf8'));
    } catch (error) {
      if (error instanceof HttpError) throw error;
      throw new HttpError(400, 'the request body is not valid JSON');
    }
    const lang = body?.lang;
    if (lang !== 'he' && lang !== 'en') throw new HttpError(400, 'lang must be "he" or "en"');
    const { record, pollKey, phoneKey } = await store.create(lang as Lang, lifeMs);
    sendJson(res, 201, {
      id: record.id,
      poll_key: pollKey,
      // The upload key rides in the fragment: phones open it, servers and logs never see it.
      url: `${publicUrl}/c/${record.id}#${phoneKey}`,
      expires_in: Math.round(lifeMs / 1000),
    });
  }

  /** The desktop's session, while it can still be taken or cancelled; an ended one loses its picture. */
  async function liveSession(req: IncomingMessage, id: string): Promise<SessionRecord> {
    const record = authorised(req, id, 'poll');
    if (!store.isLive(record)) {
      await store.deleteImage(record);
      throw gone('this capture session has expired or was already delivered');
    }
    return record;
  }

  async function poll(req: IncomingMessage, res: ServerResponse, id: string) {
    const record = await liveSession(req, id);
    if (record.state === 'waiting') {
      sendJson(res, 200, { status: 'waiting' });
      return;
    }
    // Marked before the first wait, so two polls can never both take the picture.
    const taking = store.setState(record, 'delivered');
    let png: Buffer;
    try {
      png = await store.readImage(record);
    } finally {
      await taking;
      await store.deleteImage(record);
    }
    sendJson(res, 200, { status: 'ready', image: `data:image/png;base64,${png.toString('base64')}` });
  }

  async function cancel(req: IncomingMessage, res: ServerResponse, id: string) {
    const record = await liveSession(req, id);
    await store.setState(record, 'cancelled');
    await store.deleteImage(record);
    sendJson(res, 204);
  }

  async function upload(req: IncomingMessage, res: ServerResponse, id: string) {
    const record = authorised(req, id, 'phone');
    if (!store.isLive(record)) throw gone(ENDED_FOR_PHONE);
    if (record.state !== 'waiting') throw new HttpError(409, 'a signature was already sent for this session');
    if (!/^image\/png\b/i.test(req.headers['content-type'] ?? '')) {
      throw new HttpError(415, 'the signature must be sent as image/png');
    }
    if (uploading.has(record.id)) throw new HttpError(409, 'a signature is already being sent for this session');
    uploading.add(record.id);
    try {
      const png = await readBody(req, maxImage, () => new HttpError(413, `the image is larger than ${maxImage} bytes`));
      const check = checkPng(png);
      if (!check.ok) throw new HttpError(415, check.reason);
      // Checked again after the upload's waits: a cancel may have come first.
      if (!store.isLive(record)) throw gone(ENDED_FOR_PHONE);
      // The picture is on disk before any poll can see the session as sent.
      await store.storeImage(record, png);
      if (!store.isLive(record)) {
        await store.deleteImage(record);
        throw gone(ENDED_FOR_PHONE);
      }
      await store.setState(record, 'sent');
    } finally {
      uploading.delete(record.id);
    }
    sendJson(res, 201, { status: 'sent' });
  }

  function page(res: ServerResponse, id: string) {
    const record = store.get(id);
    let state: PhonePageState;
    let status = 200;
    if (!record) {
      state = 'unknown';
      status = 404;
    } else if (!store.isLive(record)) {
      state = record.state === 'delivered' ? 'used' : 'expired';
      status = 410;
    } else {
      state = record.state === 'sent' ? 'used' : 'ready';
    }
    res.writeHead(status, {
      'Content-Type': 'text/html; charset=utf-8',
      'Cache-Control': 'no-store',
      'Referrer-Policy': 'no-referrer',
      'X-Content-Type-Options': 'nosniff',
      'Content-Security-Policy':
        "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self' data:; " +
        "base-uri 'none'; form-action 'none'; frame-ancestors 'none'",
    });
    res.end(phonePage({ id, lang: record?.lang, state }));
  }

  async function asset(res: ServerResponse, path: string) {
    const body = await readFile(join(import.meta.dirname, 'phone', path.slice('/phone/'.length)));
    res.writeHead(200, {
      'Content-Type': PHONE_ASSETS[path],
      'Cache-Control': 'no-cache',
      'X-Content-Type-Options': 'nosniff',
    });
    res.end(body);
  }

  async function route(req: IncomingMessage, res: ServerResponse) {
    const method = req.method ?? 'GET';
    const path = new URL(req.url ?? '/', 'http://capture').pathname;
    await options.onRequest?.({ method, path, authorization: req.headers.authorization });

    if (path.startsWith('/api/') && method === 'OPTIONS') return sendJson(res, 204);
    if (path === '/api/capture') {
      if (method === 'POST') return create(req, res);
      throw new HttpError(405, 'use POST to create a capture session');
    }
    let m = /^\/api\/capture\/([^/]+)$/.exec(path);
    if (m) {
      const id = pathSegment(m[1]);
      if (method === 'GET') return poll(req, res, id);
      if (method === 'DELETE') return cancel(req, res, id);
      throw new HttpError(405, 'use GET to poll or DELETE to cancel');
    }
    m = /^\/api\/capture\/([^/]+)\/image$/.exec(path);
    if (m) {
      if (method === 'PUT') return upload(req, res, pathSegment(m[1]));
      throw new HttpError(405, 'use PUT to send the signature');
    }
    m = /^\/c\/([^/]+)$/.exec(path);
    if (m && (method === 'GET' || method === 'HEAD')) return page(res, pathSegment(m[1]));
    if (path in PHONE_ASSETS && (method === 'GET' || method === 'HEAD')) return asset(res, path);
    throw new HttpError(404, 'not found');
  }

  const server = createServer((req, res) => {
    route(req, res).catch((error: unknown) => {
      const status = error instanceof HttpError ? error.status : 500;
      if (status === 500) console.error('capture:', error);
      if (res.headersSent) {
        res.destroy();
        return;
      }
      const message = error instanceof HttpError ? error.message : 'internal error';
      sendJson(res, status, { error: message }, status === 401 ? { 'WWW-Authenticate': 'Bearer' } : {});
      // An oversized body is not read to its end: close rather than drain it.
      if (status === 413) res.once('finish', () => req.destroy());
    });
  });

  const sweeper = setInterval(() => void store.sweep().catch(() => {}), SWEEP_EVERY_MS);
  sweeper.unref();

  const listening = await listen(server, options.host, options.port);
  publicUrl = (options.publicUrl ?? listening.url).replace(/\/+$/, '');

  return {
    url: listening.url,
    close: () => {
      clearInterval(sweeper);
      return listening.close();
    },
  };
}
