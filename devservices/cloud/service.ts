// The reference Quillo cloud service: the HTTP API under /api/v1 that the
// desktop app's cloud client speaks, and the web site's send page. Data lives
// in one SQLite file and a folder of PDF files, so a restart loses nothing.
import { readFileSync, writeFileSync } from 'node:fs';
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import { join } from 'node:path';
import { answer as assistantAnswer, isFillQuestion, type Fill } from './assistant';
import { getSetting, openStore, type Store } from './database';
import { checkPdf, drawFills, drawSignature, isPdf, makeTextPdf, PlacementError, readLines, runShare, UnreadablePdf, type Placement } from './pdf';
import { bearer, escapeHtml, listen, readBody } from '../http';
import { newToken, tokenHash } from '../keys';
import { hashPassword, matchTotp, newId, verifyPassword } from './secrets';
import { clientKey, Throttle, type BackoffRule } from './throttle';

export interface CloudOptions {
  dataDir: string;
  host?: string;
  /** 0 (the default) lets the system pick a free port. */
  port?: number;
  sessionTtlMs?: number;
  maxUploadBytes?: number;
  /** Clock, for tests. */
  now?: () => number;
  /** Writes one line per request (method, path, status); never bodies or headers. */
  log?: (line: string) => void;
}

export interface CloudService {
  url: string;
  store: Store;
  close(): Promise<void>;
}

const DAY = 86_400_000;
const MFA_TTL_MS = 5 * 60_000;
// Guessing is bounded: a challenge takes a few wrong codes; past a few free
// failures, an account's second factor, an account from one client, and any
// client at all wait longer after each further failure. No account is ever
// locked by failures from someone else's client.
const MFA_MAX_FAILURES = 5;
const backoff = (free: number): BackoffRule => ({ free, baseMs: 30_000, capMs: 60 * 60_000, forgetMs: DAY });
export const GUESS_RULES = {
  /** Wrong codes for one account, over all its challenges and clients. */
  mfaAccount: backoff(5),
  /** Wrong codes from one client, whichever accounts. */
  mfaClient: backoff(10),
  /** Wrong passwords for one address from one client. */
  loginAccount: backoff(5),
  /** Wrong passwords from one client, whichever addresses. */
  loginClient: backoff(20),
};
const JSON_LIMIT = 1 << 20;
export const DEFAULT_UPLOAD_LIMIT = 25 * 1024 * 1024;

const EDITABLE = new Set(['draft', 'pending_approval', 'ready', 'approved']);
const FINISHED = new Set(['signed', 'completed', 'accepted', 'cancelled', 'expired', 'rejected']);

export const ASSISTANT_ERRORS: Record<string, [number, string]> = {
  ai_unavailable: [503, 'No AI model is set up for this organization'],
  ai_budget: [402, 'The monthly AI budget is used up'],
  no_text: [422, 'This PDF has no text layer'],
  text_unavailable: [503, "The server can't read text from PDFs"],
  ai_failed: [502, "The AI model didn't answer"],
};

class HttpError extends Error {
  constructor(
    readonly status: number,
    readonly code: string,
    message: string,
    readonly headers: Record<string, string> = {},
  ) {
    super(message);
  }
}

const bad = (message: string) => new HttpError(400, 'invalid_request', message);
const notFound = () => new HttpError(404, 'not_found', 'Not found');

interface UserRow {
  id: string;
  email: string;
  name: string;
  avatar_color: string | null;
  password_hash: string;
  totp_secret: string | null;
  totp_last_step: number | null;
  recovery_hashes: string;
}
interface SessionRow {
  token_hash: string;
  user_id: string;
  tenant_id: string | null;
  expires_at: number;
}
interface DocumentRow {
  id: string;
  tenant_id: string;
  title: string;
  status: string;
  content_kind: string;
  content_text: string | null;
  revision: string;
  version: number;
  updated_at: string;
}
interface AssetRow {
  id: string;
  tenant_id: string;
  name: string;
  type: string;
  image: string;
  enabled: number;
  needs_rendition: number;
}

interface Context {
  req: IncomingMessage;
  url: URL;
  store: Store;
  options: Required<Pick<CloudOptions, 'sessionTtlMs' | 'maxUploadBytes' | 'now'>>;
  throttle: Throttle;
}

type Answer = { status: number; json?: unknown; bytes?: Uint8Array; type?: string; headers?: Record<string, string> };

// --- Request bodies --------------------------------------------------------

async function readJson(ctx: Context): Promise<Record<string, unknown>> {
  const body = await readBody(ctx.req, JSON_LIMIT, () => new HttpError(413, 'too_large', 'The request is too large'));
  let value: unknown;
  try {
    value = JSON.parse(body.toString('utf8') || 'null');
  } catch {
    throw new HttpError(400, 'invalid_json', 'The request body is not valid JSON');
  }
  if (!value || typeof value !== 'object' || Array.isArray(value))
    throw new HttpError(400, 'invalid_json', 'The request body must be a JSON object');
  return value as Record<string, unknown>;
}

function text(body: Record<string, unknown>, field: string): string {
  const value = body[field];
  if (typeof value !== 'string' || !value) throw bad(`The field "${field}" is missing`);
  return value;
}

// --- Records ---------------------------------------------------------------

function accountOf(store: Store, user: UserRow, tenantId: string | null) {
  const tenants = store.db
    .prepare(
      'SELECT t.id, t.name FROM tenants t JOIN memberships m ON m.tenant_id = t.id WHERE m.user_id = ? ORDER BY t.name',
    )
    .all(user.id) as { id: string; name: string }[];
  return {
    user: { id: user.id, name: user.name, email: user.email, avatar_color: user.avatar_color ?? '' },
    tenants: tenants.map((t) => ({ id: t.id, name: t.name })),
    tenant_id: tenantId ?? '',
  };
}

export function documentRecord(doc: DocumentRow) {
  return {
    id: doc.id,
    title: doc.title,
    status: doc.status,
    revision: doc.revision,
    version: doc.version,
    updated_at: doc.updated_at,
    content: doc.content_kind === 'pdf' ? { kind: 'pdf', file: `${doc.id}.pdf` } : { kind: doc.content_kind },
  };
}

// --- Sessions --------------------------------------------------------------

function sessionOf(ctx: Context): { session: SessionRow; user: UserRow } {
  const token = bearer(ctx.req);
  const unauthorized = new HttpError(401, 'unauthorized', 'Your session has ended — sign in again');
  if (!token) throw unauthorized;
  const session = ctx.store.db.prepare('SELECT * FROM sessions WHERE token_hash = ?').get(tokenHash(token)) as
    | SessionRow
    | undefined;
  if (!session) throw unauthorized;
  if (session.expires_at <= ctx.options.now()) {
    ctx.store.db.prepare('DELETE FROM sessions WHERE token_hash = ?').run(session.token_hash);
    throw unauthorized;
  }
  const user = ctx.store.db.prepare('SELECT * FROM users WHERE id = ?').get(session.user_id) as UserRow | undefined;
  if (!user) throw unauthorized;
  return { session, user };
}

function isMember(store: Store, userId: string, tenantId: string): boolean {
  return !!store.db.prepare('SELECT 1 FROM memberships WHERE user_id = ? AND tenant_id = ?').get(userId, tenantId);
}

function tenantOf(ctx: Context): { user: UserRow; tenantId: string } {
  const { session, user } = sessionOf(ctx);
  if (!session.tenant_id || !isMember(ctx.store, user.id, session.tenant_id))
    throw new HttpError(403, 'no_tenant', 'Choose an organization first');
  return { user, tenantId: session.tenant_id };
}

function startSession(ctx: Context, user: UserRow) {
  const token = newToken();
  const tenants = ctx.store.db.prepare('SELECT tenant_id FROM memberships WHERE user_id = ?').all(user.id) as {
    tenant_id: string;
  }[];
  // With a single organization there is nothing to choose.
  const tenantId = tenants.length === 1 ? tenants[0].tenant_id : null;
  ctx.store.db
    .prepare('INSERT INTO sessions (token_hash, user_id, tenant_id, expires_at) VALUES (?, ?, ?, ?)')
    .run(tokenHash(token), user.id, tenantId, ctx.options.now() + ctx.options.sessionTtlMs);
  return { ...accountOf(ctx.store, user, tenantId), session_token: token };
}

// Made once, on first need: an unknown address then costs one scrypt run, as a known one does.
let dummyHash: string | undefined;
const unknownUserHash = () => (dummyHash ??= hashPassword('not a user'));

/** Refuses, before anything is checked, while any of `keys` is still waiting. */
function holdOff(ctx: Context, keys: [string, BackoffRule][]): void {
  const wait = Math.max(...keys.map(([key, rule]) => ctx.throttle.waitFor(key, rule)));
  if (wait > 0) {
    const seconds = Math.ceil(wait / 1000);
    const shown = seconds < 90 ? `${seconds} seconds` : `${Math.ceil(seconds / 60)} minutes`;
    throw new HttpError(429, 'too_many_attempts', `Too many sign-in attempts — try again in ${shown}`, {
      'retry-after': String(seconds),
    });
  }
}

async function login(ctx: Context): Promise<Answer> {
  const body = await readJson(ctx);
  const email = text(body, 'email').trim();
  const password = text(body, 'password');
  const db = ctx.store.db;
  // From here to the answer nothing waits, so overlapping guesses are counted one by one.
  const client = `login-client:${clientKey(ctx.req)}`;
  const pair = `login:${tokenHash(email.toLowerCase())}:${clientKey(ctx.req)}`;
  holdOff(ctx, [
    [pair, GUESS_RULES.loginAccount],
    [client, GUESS_RULES.loginClient],
  ]);
  const user = db.prepare('SELECT * FROM users WHERE email = ?').get(email) as UserRow | undefined;
  // The same work and the same answer whether or not the address is known.
  const ok = verifyPassword(password, user?.password_hash ?? unknownUserHash());
  if (!user || !ok) {
    ctx.throttle.fail(pair, GUESS_RULES.loginAccount);
    ctx.throttle.fail(client, GUESS_RULES.loginClient);
    throw new HttpError(401, 'invalid_credentials', 'Wrong e-mail or password');
  }
  // The client's own count only runs out: one good account must not buy more guesses at others.
  ctx.throttle.clear(pair);
  if (user.totp_secret) {
    const mfaToken = newToken();
    ctx.store.db
      .prepare('INSERT INTO mfa_challenges (token_hash, user_id, expires_at) VALUES (?, ?, ?)')
      .run(tokenHash(mfaToken), user.id, ctx.options.now() + MFA_TTL_MS);
    return { status: 200, json: { mfa_required: true, mfa_token: mfaToken } };
  }
  return { status: 200, json: startSession(ctx, user) };
}

async function verifyMfa(ctx: Context): Promise<Answer> {
  const body = await readJson(ctx);
  const challengeHash = tokenHash(text(body, 'mfa_token'));
  const code = text(body, 'code').replace(/\s+/g, '');
  const db = ctx.store.db;
  const challenge = db.prepare('SELECT * FROM mfa_challenges WHERE token_hash = ?').get(challengeHash) as
    | { user_id: string; expires_at: number }
    | undefined;
  if (!challenge || challenge.expires_at <= ctx.options.now())
    throw new HttpError(401, 'mfa_expired', 'The sign-in took too long — start again');
  const account = `mfa:${challenge.user_id}`;
  const client = `mfa-client:${clientKey(ctx.req)}`;
  // A right code is refused too while waiting: otherwise the wait would not slow guessing.
  holdOff(ctx, [
    [account, GUESS_RULES.mfaAccount],
    [client, GUESS_RULES.mfaClient],
  ]);
  const user = db.prepare('SELECT * FROM users WHERE id = ?').get(challenge.user_id) as unknown as UserRow;
  const step = user.totp_secret ? matchTotp(user.totp_secret, code, ctx.options.now(), user.totp_last_step) : null;
  if (step !== null) {
    db.prepare('UPDATE users SET totp_last_step = ? WHERE id = ?').run(step, user.id);
  } else {
    // A recovery code works once.
    const recovery = JSON.parse(user.recovery_hashes) as string[];
    const index = recovery.indexOf(tokenHash(code.toLowerCase()));
    if (index < 0) {
      db.prepare('UPDATE mfa_challenges SET failures = failures + 1 WHERE token_hash = ?').run(challengeHash);
      db.prepare('DELETE FROM mfa_challenges WHERE token_hash = ? AND failures >= ?').run(challengeHash, MFA_MAX_FAILURES);
      ctx.throttle.fail(account, GUESS_RULES.mfaAccount);
      ctx.throttle.fail(client, GUESS_RULES.mfaClient);
      throw new HttpError(401, 'invalid_code', 'Wrong verification code');
    }
    recovery.splice(index, 1);
    db.prepare('UPDATE users SET recovery_hashes = ? WHERE id = ?').run(JSON.stringify(recovery), user.id);
  }
  db.prepare('DELETE FROM mfa_challenges WHERE token_hash = ?').run(challengeHash);
  ctx.throttle.clear(account);
  return { status: 200, json: startSession(ctx, user) };
}

async function chooseTenant(ctx: Context): Promise<Answer> {
  const { session, user } = sessionOf(ctx);
  const body = await readJson(ctx);
  const tenantId = text(body, 'tenant_id');
  if (!isMember(ctx.store, user.id, tenantId))
    throw new HttpError(403, 'not_member', "You aren't a member of this organization");
  ctx.store.db.prepare('UPDATE sessions SET tenant_id = ? WHERE token_hash = ?').run(tenantId, session.token_hash);
  return { status: 200, json: accountOf(ctx.store, user, tenantId) };
}

async function logout(ctx: Context): Promise<Answer> {
  const token = bearer(ctx.req);
  if (token) ctx.store.db.prepare('DELETE FROM sessions WHERE token_hash = ?').run(tokenHash(token));
  return { status: 204 };
}

// --- Documents -------------------------------------------------------------

function documentFor(ctx: Context, id: string): { doc: DocumentRow; user: UserRow } {
  const { tenantId, user } = tenantOf(ctx);
  const doc = ctx.store.db.prepare('SELECT * FROM documents WHERE id = ? AND tenant_id = ?').get(id, tenantId) as
    | DocumentRow
    | undefined;
  if (!doc) throw notFound();
  return { doc, user };
}

/** Where the stored file of a document's version lies, if it has that version. */
export function versionPath(store: Store, doc: Pick<DocumentRow, 'id'>, version: number): string | undefined {
  const row = store.db.prepare('SELECT file FROM versions WHERE document_id = ? AND version = ?').get(doc.id, version) as
    | { file: string }
    | undefined;
  return row && join(store.filesDir, row.file);
}

function versionFile(store: Store, doc: DocumentRow, version: number): Uint8Array | undefined {
  const path = versionPath(store, doc, version);
  return path === undefined ? undefined : readFileSync(path);
}

function currentFile(store: Store, doc: DocumentRow): Uint8Array {
  const bytes = versionFile(store, doc, doc.version);
  if (!bytes) throw notFound();
  return bytes;
}

/** Stores `bytes` as the document's next version under a new revision. */
export function addVersion(store: Store, doc: DocumentRow, bytes: Uint8Array, now: number): DocumentRow {
  const version = doc.version + 1;
  const file = `${doc.id}-v${version}.pdf`;
  writeFileSync(join(store.filesDir, file), bytes);
  const updated = { ...doc, version, revision: newId('rev_'), updated_at: new Date(now).toISOString() };
  store.db.exec('BEGIN');
  try {
    store.db
      .prepare('INSERT INTO versions (document_id, version, file, created_at) VALUES (?, ?, ?, ?)')
      .run(doc.id, version, file, updated.updated_at);
    store.db
      .prepare('UPDATE documents SET version = ?, revision = ?, updated_at = ? WHERE id = ?')
      .run(version, updated.revision, updated.updated_at, doc.id);
    store.db.exec('COMMIT');
  } catch (e) {
    store.db.exec('ROLLBACK');
    throw e;
  }
  return updated;
}

export function insertDocument(
  store: Store,
  fields: { tenantId: string; title: string; status?: string; kind?: string; text?: string; bytes: Uint8Array; now: number },
): DocumentRow {
  const doc: DocumentRow = {
    id: newId('doc_'),
    tenant_id: fields.tenantId,
    title: fields.title,
    status: fields.status ?? 'draft',
    content_kind: fields.kind ?? 'pdf',
    content_text: fields.text ?? null,
    revision: newId('rev_'),
    version: 0,
    updated_at: new Date(fields.now).toISOString(),
  };
  store.db
    .prepare(
      `INSERT INTO documents (id, tenant_id, title, status, content_kind, content_text, revision, version, updated_at)
       VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)`,
    )
    .run(doc.id, doc.tenant_id, doc.title, doc.status, doc.content_kind, doc.content_text, doc.revision, 0, doc.updated_at);
  return addVersion(store, doc, fields.bytes, fields.now);
}

function listDocuments(ctx: Context): Answer {
  const { tenantId } = tenantOf(ctx);
  const q = (ctx.url.searchParams.get('q') ?? '').trim().toLowerCase();
  const rows = ctx.store.db
    .prepare('SELECT * FROM documents WHERE tenant_id = ? ORDER BY updated_at DESC')
    .all(tenantId) as unknown as DocumentRow[];
  const found = q ? rows.filter((d) => d.title.toLowerCase().includes(q)) : rows;
  return { status: 200, json: found.map(documentRecord) };
}

async function upload(ctx: Context): Promise<Answer> {
  const { tenantId } = tenantOf(ctx);
  const limit = ctx.options.maxUploadBytes;
  const type = ctx.req.headers['content-type'] ?? '';
  if (!/^multipart\/form-data/i.test(type)) throw bad('Send the file as multipart/form-data');
  const tooLarge = () =>
    new HttpError(413, 'too_large', `The file is larger than ${Math.round(limit / 1024 / 1024) || 1} MB`);
  // Room for the form's own boundaries and headers.
  const body = await readBody(ctx.req, limit + 64 * 1024, tooLarge);
  let form: FormData;
  try {
    form = await new Request('http://upload.invalid/', { method: 'POST', headers: { 'content-type': type }, body: new Uint8Array(body) }).formData();
  } catch {
    throw bad('The form could not be read');
  }
  const file = form.get('file');
  if (!file || typeof file === 'string') throw bad('The field "file" is missing');
  if (file.size > limit) throw tooLarge();
  const bytes = new Uint8Array(await file.arrayBuffer());
  if (!isPdf(bytes)) throw new HttpError(415, 'not_pdf', 'Only PDF files can be uploaded');
  await checkPdf(bytes);
  const given = form.get('title');
  const title = (typeof given === 'string' && given.trim()) || file.name.replace(/\.pdf$/i, '') || 'document';
  const doc = insertDocument(ctx.store, { tenantId, title: title.slice(0, 200), bytes, now: ctx.options.now() });
  return { status: 201, json: documentRecord(doc) };
}

function download(ctx: Context, id: string, exported: boolean): Promise<Answer> | Answer {
  const { doc } = documentFor(ctx, id);
  if (doc.content_kind === 'pdf') return { status: 200, bytes: currentFile(ctx.store, doc), type: 'application/pdf' };
  if (!exported) throw new HttpError(404, 'no_file', 'This document has no PDF file');
  return makeTextPdf(doc.title, (doc.content_text ?? '').split('\n')).then((bytes) => ({
    status: 200,
    bytes,
    type: 'application/pdf',
  }));
}

function listAssets(ctx: Context): Answer {
  const { tenantId } = tenantOf(ctx);
  const rows = ctx.store.db.prepare('SELECT * FROM signature_assets WHERE tenant_id = ? ORDER BY name').all(tenantId) as unknown as AssetRow[];
  return {
    status: 200,
    json: rows.map((a) => ({
      id: a.id,
      name: a.name,
      type: a.type,
      image: a.image,
      enabled: !!a.enabled,
      needs_rendition: !!a.needs_rendition,
    })),
  };
}

function checkRevision(doc: DocumentRow, body: Record<string, unknown>) {
  if (!('revision' in body)) throw bad('The field "revision" is missing');
  if (String(body.revision) !== doc.revision)
    throw new HttpError(409, 'conflict', 'The document changed meanwhile — open it again');
}

function pdfDocument(ctx: Context, id: string) {
  const found = documentFor(ctx, id);
  if (found.doc.content_kind !== 'pdf') throw new HttpError(422, 'not_pdf', 'This document is not a PDF file');
  return found;
}

function placementsOf(value: unknown): Placement[] {
  if (!Array.isArray(value) || value.length === 0) throw bad('The field "placements" is missing');
  return value.map((p) => {
    if (!p || typeof p !== 'object') throw bad('A placement must be an object');
    const { page, x, y, width, height } = p as Record<string, unknown>;
    return { page, x, y, width, height } as Placement;
  });
}

async function sign(ctx: Context, id: string): Promise<Answer> {
  const { doc } = pdfDocument(ctx, id);
  const body = await readJson(ctx);
  if (FINISHED.has(doc.status)) throw new HttpError(409, 'locked', 'The document is locked');
  checkRevision(doc, body);
  const assetId = text(body, 'asset_id');
  const placements = placementsOf(body.placements);
  const asset = ctx.store.db
    .prepare('SELECT * FROM signature_assets WHERE id = ? AND tenant_id = ?')
    .get(assetId, doc.tenant_id) as AssetRow | undefined;
  if (!asset || !asset.enabled) throw new HttpError(404, 'not_found', 'No such signature');
  const png = /^data:image\/png;base64,(.*)$/s.exec(asset.image);
  if (!png) throw new HttpError(422, 'needs_rendition', 'This signature has no picture yet');
  const bytes = await drawSignature(currentFile(ctx.store, doc), Buffer.from(png[1], 'base64'), placements);
  return { status: 200, json: documentRecord(addVersion(ctx.store, doc, bytes, ctx.options.now())) };
}

async function ask(ctx: Context, id: string): Promise<Answer> {
  const { doc, user } = pdfDocument(ctx, id);
  const body = await readJson(ctx);
  const question = typeof body.question === 'string' ? body.question.trim() : '';
  if (!question) throw bad('The field "question" is missing');
  const failure = getSetting(ctx.store, 'assistant.error');
  if (failure && ASSISTANT_ERRORS[failure]) {
    const [status, message] = ASSISTANT_ERRORS[failure];
    throw new HttpError(status, failure, message);
  }
  const lines = await readLines(currentFile(ctx.store, doc));
  if (lines.length === 0) throw new HttpError(422, 'no_text', ASSISTANT_ERRORS.no_text[1]);
  const reply = assistantAnswer(question, doc.title, lines, user.name, new Date(ctx.options.now()), runShare);
  const out: Record<string, unknown> = { ...reply, model: 'quillo-reference-1' };
  if (isFillQuestion(question)) {
    const refusal = getSetting(ctx.store, 'assistant.fill_unavailable');
    if (refusal) out.fill_unavailable = refusal;
    else if (!EDITABLE.has(doc.status)) out.fill_unavailable = 'locked';
  }
  return { status: 200, json: out };
}

function fillsOf(value: unknown): (Placement & { text: string; size?: number; align?: string })[] {
  if (!Array.isArray(value) || value.length === 0) throw bad('The field "fills" is missing');
  return value.map((f) => {
    if (!f || typeof f !== 'object') throw bad('A fill must be an object');
    const r = f as Partial<Fill> & Record<string, unknown>;
    if (typeof r.text !== 'string' || !r.text.trim()) throw bad('A fill needs a text');
    return {
      page: r.page,
      x: r.x,
      y: r.y,
      width: r.width,
      height: r.height,
      text: r.text,
      size: typeof r.size === 'number' ? r.size : undefined,
      align: typeof r.align === 'string' ? r.align : undefined,
    } as Placement & { text: string };
  });
}

async function fill(ctx: Context, id: string): Promise<Answer> {
  const { doc } = pdfDocument(ctx, id);
  const body = await readJson(ctx);
  if (!EDITABLE.has(doc.status)) throw new HttpError(409, 'locked', 'The document is locked');
  const refusal = getSetting(ctx.store, 'assistant.fill_unavailable');
  if (refusal === 'permission') throw new HttpError(403, 'permission', "You don't have permission to edit this document");
  checkRevision(doc, body);
  const bytes = await drawFills(currentFile(ctx.store, doc), fillsOf(body.fills));
  const updated = addVersion(ctx.store, doc, bytes, ctx.options.now());
  return { status: 200, json: { document: documentRecord(updated), version: updated.version } };
}

async function restore(ctx: Context, id: string): Promise<Answer> {
  const { doc } = pdfDocument(ctx, id);
  const body = await readJson(ctx);
  const version = body.version;
  if (typeof version !== 'number' || !Number.isInteger(version)) throw bad('The field "version" is missing');
  if (!EDITABLE.has(doc.status)) throw new HttpError(409, 'locked', 'The document is locked');
  const bytes = versionFile(ctx.store, doc, version);
  if (!bytes) throw new HttpError(404, 'not_found', `There is no version ${version}`);
  return { status: 200, json: documentRecord(addVersion(ctx.store, doc, bytes, ctx.options.now())) };
}

// --- Routing ---------------------------------------------------------------

async function api(ctx: Context, path: string): Promise<Answer> {
  const method = ctx.req.method ?? 'GET';
  const route = `${method} ${path}`;
  switch (route) {
    case 'GET /auth/providers':
      return { status: 200, json: { providers: ['password'] } };
    case 'POST /auth/login':
      return login(ctx);
    case 'POST /auth/mfa':
      return verifyMfa(ctx);
    case 'GET /auth/me': {
      const { session, user } = sessionOf(ctx);
      return { status: 200, json: accountOf(ctx.store, user, session.tenant_id) };
    }
    case 'POST /auth/tenant':
      return chooseTenant(ctx);
    case 'POST /auth/logout':
      return logout(ctx);
    case 'GET /documents':
      return listDocuments(ctx);
    case 'POST /documents/upload':
      return upload(ctx);
    case 'GET /signature-assets':
      return listAssets(ctx);
  }
  const match = /^\/documents\/([A-Za-z0-9_-]+)(\/file|\/export\.pdf|\/pdf\/(?:sign|ask|fill|restore))?$/.exec(path);
  if (match) {
    const [, id, rest = ''] = match;
    if (method === 'GET' && rest === '') return { status: 200, json: documentRecord(documentFor(ctx, id).doc) };
    if (method === 'GET' && rest === '/file') return download(ctx, id, false);
    if (method === 'GET' && rest === '/export.pdf') return download(ctx, id, true);
    if (method === 'POST' && rest === '/pdf/sign') return sign(ctx, id);
    if (method === 'POST' && rest === '/pdf/ask') return ask(ctx, id);
    if (method === 'POST' && rest === '/pdf/fill') return fill(ctx, id);
    if (method === 'POST' && rest === '/pdf/restore') return restore(ctx, id);
    throw new HttpError(405, 'method_not_allowed', 'Method not allowed');
  }
  throw notFound();
}

// The web site's page for a document, never with its file. Without a session
// of one of the document's organization it is the same generic page for every
// id, known or not, so an id alone tells nothing about a document.
function sendPage(ctx: Context, id: string, send: boolean): { status: number; html: string } {
  let doc: DocumentRow | undefined;
  try {
    const { user } = sessionOf(ctx);
    doc = ctx.store.db.prepare('SELECT * FROM documents WHERE id = ?').get(id) as DocumentRow | undefined;
    if (doc && !isMember(ctx.store, user.id, doc.tenant_id)) doc = undefined;
  } catch (e) {
    if (!(e instanceof HttpError)) throw e;
  }
  const body = doc
    ? `<h1>${escapeHtml(doc.title)}</h1><p>Version ${doc.version} · ${escapeHtml(doc.status)}</p>` +
      (send ? '<p class="sent">The document was sent for signature.</p>' : '')
    : '<h1>Sign in to Quillo</h1><p>Sign in on the Quillo web site to see this document' +
      (send ? ' and choose who signs it.' : '.') +
      '</p>';
  return {
    status: 200,
    html: `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>Quillo</title>
<style>body{font-family:system-ui,sans-serif;max-width:40rem;margin:4rem auto;color:#181c27}.sent{color:#047857;font-weight:600}</style>
</head><body><p>Quillo cloud (reference service)</p>${body}</body></html>`,
  };
}

function send(res: ServerResponse, answer: Answer) {
  if (answer.bytes) {
    res.writeHead(answer.status, { 'content-type': answer.type ?? 'application/octet-stream', 'content-length': answer.bytes.length });
    res.end(answer.bytes);
  } else if (answer.json !== undefined) {
    const text = JSON.stringify(answer.json);
    res.writeHead(answer.status, {
      ...answer.headers,
      'content-type': 'application/json; charset=utf-8',
      'content-length': Buffer.byteLength(text),
    });
    res.end(text);
  } else {
    res.writeHead(answer.status);
    res.end();
  }
}

export async function startCloud(options: CloudOptions): Promise<CloudService> {
  const store = openStore(options.dataDir);
  const settings = {
    sessionTtlMs: options.sessionTtlMs ?? 30 * DAY,
    maxUploadBytes: options.maxUploadBytes ?? DEFAULT_UPLOAD_LIMIT,
    now: options.now ?? Date.now,
  };
  const throttle = new Throttle(store, settings.now);
  const server: Server = createServer(async (req, res) => {
    const url = new URL(req.url ?? '/', 'http://service.invalid');
    const ctx: Context = { req, url, store, options: settings, throttle };
    let answer: Answer;
    try {
      if (url.pathname.startsWith('/api/v1/')) {
        answer = await api(ctx, url.pathname.slice('/api/v1'.length));
      } else if (req.method === 'GET' && /^\/documents\/[A-Za-z0-9_-]+$/.test(url.pathname)) {
        const page = sendPage(ctx, url.pathname.split('/')[2], url.searchParams.get('send') === '1');
        res.writeHead(page.status, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' });
        res.end(page.html);
        options.log?.(`${req.method} ${url.pathname} ${page.status}`);
        return;
      } else {
        throw notFound();
      }
    } catch (thrown) {
      const e = thrown instanceof PlacementError ? bad(thrown.message) : thrown;
      if (e instanceof HttpError) answer = { status: e.status, json: { code: e.code, message: e.message }, headers: e.headers };
      else if (e instanceof UnreadablePdf)
        answer = { status: 422, json: { code: 'unreadable_pdf', message: "The PDF file can't be read" } };
      else {
        console.error('cloud:', e);
        answer = { status: 500, json: { code: 'internal', message: 'The server failed' } };
      }
    }
    options.log?.(`${req.method} ${url.pathname} ${answer.status}`);
    if (!res.headersSent) send(res, answer);
  });
  const listening = await listen(server, options.host, options.port);
  return {
    url: listening.url,
    store,
    close: () => listening.close().then(() => store.close()),
  };
}
