// Operator actions on the service's data: the demo organization, and the
// switches tests use (expired sessions, assistant failures, current codes).
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { crc32, deflateSync } from 'node:zlib';
import { setSetting, type Store } from './database';
import { makeTextPdf } from './pdf';
import { tokenHash } from '../keys';
import { hashPassword, newId, totpCode, totpStep } from './secrets';
import { insertDocument, startCloud, type CloudOptions, type CloudService } from './service';

export interface NewUser {
  email: string;
  password: string;
  name: string;
  avatarColor?: string;
  totpSecret?: string;
  recoveryCodes?: string[];
}

export function createUser(store: Store, user: NewUser): string {
  const id = newId('usr_');
  store.db
    .prepare(
      `INSERT INTO users (id, email, name, avatar_color, password_hash, totp_secret, recovery_hashes)
       VALUES (?, ?, ?, ?, ?, ?, ?)`,
    )
    .run(
      id,
      user.email,
      user.name,
      user.avatarColor ?? null,
      hashPassword(user.password),
      user.totpSecret ?? null,
      JSON.stringify((user.recoveryCodes ?? []).map((c) => tokenHash(c.toLowerCase()))),
    );
  return id;
}

export function createTenant(store: Store, name: string, members: string[]): string {
  const id = newId('ten_');
  store.db.prepare('INSERT INTO tenants (id, name) VALUES (?, ?)').run(id, name);
  for (const userId of members)
    store.db.prepare('INSERT INTO memberships (user_id, tenant_id) VALUES (?, ?)').run(userId, id);
  return id;
}

function userByEmail(store: Store, email: string) {
  const row = store.db.prepare('SELECT id, totp_secret, totp_last_step FROM users WHERE email = ?').get(email) as
    | { id: string; totp_secret: string | null; totp_last_step: number | null }
    | undefined;
  if (!row) throw new Error(`no user ${email}`);
  return row;
}

/** The code the user's authenticator shows now (the next step's once this one is used). */
export function currentCode(store: Store, email: string, now = Date.now()): string {
  const user = userByEmail(store, email);
  if (!user.totp_secret) throw new Error(`${email} has no second factor`);
  const last = user.totp_last_step;
  const step = totpStep(now);
  return totpCode(user.totp_secret, last !== null && last >= step ? last + 1 : step);
}

/** Ends every session of the user as if their time ran out. */
export function expireSessions(store: Store, email: string): number {
  const user = userByEmail(store, email);
  return Number(store.db.prepare('UPDATE sessions SET expires_at = 0 WHERE user_id = ?').run(user.id).changes);
}

/** Makes the assistant fail with `code` (one of ASSISTANT_ERRORS), or answer normally with null. */
export function setAssistantError(store: Store, code: string | null): void {
  setSetting(store, 'assistant.error', code);
}

/** Makes fill requests refused for `reason` ("permission", "locked", "conflict"…), or allowed with null. */
export function setFillRefusal(store: Store, reason: string | null): void {
  setSetting(store, 'assistant.fill_unavailable', reason);
}

// --- Pictures ----------------------------------------------------------------

function chunk(type: string, data: Buffer): Buffer {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])));
  return Buffer.concat([head, data, crc]);
}

/** A transparent PNG data URL with a stroke drawn by `ink(x, y)`. */
export function pngDataUrl(width: number, height: number, ink: (x: number, y: number) => boolean): string {
  const raw = Buffer.alloc((width * 4 + 1) * height);
  for (let y = 0; y < height; y++) {
    const row = y * (width * 4 + 1);
    for (let x = 0; x < width; x++) {
      if (!ink(x, y)) continue;
      raw.set([20, 30, 110, 255], row + 1 + x * 4);
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 6, 0, 0, 0], 8);
  const png = Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
  return `data:image/png;base64,${png.toString('base64')}`;
}

const wave = (width: number, height: number, turns: number) =>
  pngDataUrl(width, height, (x, y) => {
    const mid = height / 2 + Math.sin((x / width) * Math.PI * turns) * (height / 3);
    return Math.abs(y - mid) < 2.5 && x > 6 && x < width - 6;
  });

// --- Demo --------------------------------------------------------------------

export const DEMO = {
  password: 'quillo-demo',
  users: {
    dana: { email: 'dana@quillo.example', name: 'Dana Levi' },
    omer: { email: 'omer@quillo.example', name: 'Omer Cohen' },
  },
  organizations: ['Levi & Co. Law Office', 'Northwind Rentals'],
  // The second user's authenticator secret and recovery codes (demo only).
  totpSecret: 'JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP',
  recoveryCodes: ['demo-recovery-1', 'demo-recovery-2'],
};

export function isSeeded(store: Store): boolean {
  return !!store.db.prepare('SELECT 1 FROM users LIMIT 1').get();
}

/**
 * The demo organization: Dana (password only, in two organizations) and Omer
 * (with a second factor, in the first only), three documents and two
 * signature assets.
 */
export async function seedDemo(store: Store, now = Date.now()): Promise<void> {
  const dana = createUser(store, { ...DEMO.users.dana, password: DEMO.password, avatarColor: '#0f766e' });
  const omer = createUser(store, {
    ...DEMO.users.omer,
    password: DEMO.password,
    totpSecret: DEMO.totpSecret,
    recoveryCodes: DEMO.recoveryCodes,
  });
  const law = createTenant(store, DEMO.organizations[0], [dana, omer]);
  createTenant(store, DEMO.organizations[1], [dana]);

  const agreement = await makeTextPdf('Service agreement', [
    'This agreement is made between Levi & Co. Law Office and the client named below.',
    'The office provides legal advice for a monthly fee of $1,200, payable on the first of each month.',
    'Client name: ____________________',
    'Date: ______________',
    'ID number: ______________',
    'Signature: ____________________',
  ]);
  insertDocument(store, { tenantId: law, title: 'Service agreement', bytes: agreement, now: now - 3_600_000 });
  const nda = await makeTextPdf('Non-disclosure agreement', [
    'Both parties keep confidential everything they learn about each other in the course of the work.',
    'Signed on 01/03/2026 by both parties.',
  ]);
  insertDocument(store, { tenantId: law, title: 'Non-disclosure agreement', status: 'sent', bytes: nda, now: now - 86_400_000 });
  const text = ['Meeting notes', 'The client asked for a quote by Friday.', 'Next meeting: 12/03/2026.'].join('\n');
  const notes = await makeTextPdf('Meeting notes', text.split('\n'));
  insertDocument(store, { tenantId: law, title: 'Meeting notes', kind: 'richtext', text, bytes: notes, now: now - 2 * 86_400_000 });

  const insert = store.db.prepare(
    'INSERT INTO signature_assets (id, tenant_id, name, type, image, enabled, needs_rendition) VALUES (?, ?, ?, ?, ?, 1, 0)',
  );
  insert.run(newId('sa_'), law, 'Dana Levi', 'personal_signature', wave(300, 100, 3));
  insert.run(newId('sa_'), law, 'Office stamp', 'company_stamp', pngDataUrl(160, 160, (x, y) => {
    const r = Math.hypot(x - 80, y - 80);
    return (r > 64 && r < 72) || (r > 40 && r < 44);
  }));
}

/** The service with the demo organization in place. Without `dataDir` its data
 *  goes to a temporary folder that close() removes. */
export async function startDemoCloud(options: Partial<CloudOptions> = {}): Promise<CloudService & { dataDir: string }> {
  const dataDir = options.dataDir ?? mkdtempSync(join(tmpdir(), 'quillo-cloud-'));
  const cloud = await startCloud({ ...options, dataDir });
  try {
    await seedDemo(cloud.store);
  } catch (e) {
    await cloud.close();
    throw e;
  }
  return {
    ...cloud,
    dataDir,
    close: async () => {
      await cloud.close();
      if (!options.dataDir) rmSync(dataDir, { recursive: true, force: true });
    },
  };
}
