// Capture sessions kept on disk under the data folder: one JSON record per
// session in sessions/, the phone's picture in images/ until it is delivered.
// Keys are stored only as SHA-256 digests.
import { randomBytes, timingSafeEqual } from 'node:crypto';
import { mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { readFile, rename, rm, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { newToken, tokenHash } from '../keys';

export type Lang = 'he' | 'en';

/** waiting → sent (the phone uploaded) → delivered (the desktop took it);
 *  waiting or sent → cancelled. Expiry is read from the clock. */
export type SessionState = 'waiting' | 'sent' | 'delivered' | 'cancelled';

export interface SessionRecord {
  id: string;
  lang: Lang;
  pollKeyHash: string;
  phoneKeyHash: string;
  createdAt: number;
  expiresAt: number;
  state: SessionState;
}

export interface NewSession {
  record: SessionRecord;
  pollKey: string;
  phoneKey: string;
}

/** Ended sessions are remembered this long, so their ids answer "gone" rather than "unknown". */
const REMEMBER_MS = 60 * 60 * 1000;

const ID_PATTERN = /^[A-Za-z0-9_-]{16,64}$/;

export function keyMatches(key: string, hash: string): boolean {
  const a = Buffer.from(tokenHash(key), 'hex');
  const b = Buffer.from(hash, 'hex');
  return a.length === b.length && timingSafeEqual(a, b);
}

/** Through a uniquely named sibling, so overlapping writes never mix. */
async function writeAtomically(file: string, data: string | Uint8Array): Promise<void> {
  const part = `${file}.${randomBytes(4).toString('hex')}.part`;
  await writeFile(part, data);
  await rename(part, file);
}

export class SessionStore {
  private readonly sessions = new Map<string, SessionRecord>();
  private readonly sessionDir: string;
  private readonly imageDir: string;

  constructor(dataDir: string, private readonly now: () => number = Date.now) {
    this.sessionDir = join(dataDir, 'sessions');
    this.imageDir = join(dataDir, 'images');
    mkdirSync(this.sessionDir, { recursive: true });
    mkdirSync(this.imageDir, { recursive: true });
    for (const name of readdirSync(this.sessionDir)) {
      if (!name.endsWith('.json')) continue;
      try {
        const record = JSON.parse(readFileSync(join(this.sessionDir, name), 'utf8')) as SessionRecord;
        if (ID_PATTERN.test(record.id)) this.sessions.set(record.id, record);
      } catch {
        // A torn or foreign file is not a session.
      }
    }
  }

  async create(lang: Lang, lifeMs: number): Promise<NewSession> {
    const id = randomBytes(16).toString('base64url');
    const pollKey = newToken();
    const phoneKey = newToken();
    const createdAt = this.now();
    const record: SessionRecord = {
      id,
      lang,
      pollKeyHash: tokenHash(pollKey),
      phoneKeyHash: tokenHash(phoneKey),
      createdAt,
      expiresAt: createdAt + lifeMs,
      state: 'waiting',
    };
    await this.save(record);
    return { record, pollKey, phoneKey };
  }

  get(id: string): SessionRecord | undefined {
    return ID_PATTERN.test(id) ? this.sessions.get(id) : undefined;
  }

  /** Waiting or sent, and not past its deadline. */
  isLive(record: SessionRecord): boolean {
    return (record.state === 'waiting' || record.state === 'sent') && this.now() < record.expiresAt;
  }

  async setState(record: SessionRecord, state: SessionState): Promise<void> {
    record.state = state;
    await this.save(record);
  }

  async storeImage(record: SessionRecord, png: Uint8Array): Promise<void> {
    const file = this.imagePath(record.id);
    await writeAtomically(file, png);
  }

  readImage(record: SessionRecord): Promise<Buffer> {
    return readFile(this.imagePath(record.id));
  }

  deleteImage(record: SessionRecord): Promise<void> {
    return rm(this.imagePath(record.id), { force: true });
  }

  /** Deletes the pictures of sessions that ran out, and forgets long-ended sessions. */
  async sweep(): Promise<void> {
    const now = this.now();
    for (const record of [...this.sessions.values()]) {
      if (now >= record.expiresAt) await this.deleteImage(record);
      if (now >= record.expiresAt + REMEMBER_MS) {
        this.sessions.delete(record.id);
        await rm(join(this.sessionDir, `${record.id}.json`), { force: true });
      }
    }
  }

  private imagePath(id: string): string {
    return join(this.imageDir, `${id}.png`);
  }

  private async save(record: SessionRecord): Promise<void> {
    this.sessions.set(record.id, record);
    const file = join(this.sessionDir, `${record.id}.json`);
    await writeAtomically(file, JSON.stringify(record));
  }
}
