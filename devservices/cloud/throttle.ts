// Back-off for guessing: a few failures are free, then each further one makes
// the next attempt wait twice as long as the last, up to a cap. Nothing is
// locked for good: a key that stays quiet long enough starts over. Kept in the
// database, so a restart does not wipe the slate.
import { isIP } from 'node:net';
import type { IncomingMessage } from 'node:http';
import type { Store } from './database';

export interface BackoffRule {
  /** Failures let through before the first wait. */
  free: number;
  /** The wait after the last free failure; doubled for each further one. */
  baseMs: number;
  capMs: number;
  /** Quiet time after which the failures are forgotten. */
  forgetMs: number;
}

interface Row {
  failures: number;
  last_failure: number;
  blocked_until: number;
}

export class Throttle {
  constructor(
    private readonly store: Store,
    private readonly now: () => number,
  ) {}

  /** Milliseconds `key` must still wait before its next attempt is looked at; 0 when none. */
  waitFor(key: string, rule: BackoffRule): number {
    const row = this.row(key);
    const now = this.now();
    if (!row || now - row.last_failure >= rule.forgetMs) return 0;
    return Math.max(0, row.blocked_until - now);
  }

  fail(key: string, rule: BackoffRule): void {
    const now = this.now();
    const row = this.row(key);
    const failures = (row && now - row.last_failure < rule.forgetMs ? row.failures : 0) + 1;
    const over = failures - rule.free;
    const blockedUntil = over >= 0 ? now + Math.min(rule.capMs, rule.baseMs * 2 ** Math.min(over, 30)) : 0;
    const db = this.store.db;
    db.prepare(
      `INSERT INTO throttles (key, failures, last_failure, blocked_until) VALUES (?, ?, ?, ?)
       ON CONFLICT(key) DO UPDATE SET failures = excluded.failures, last_failure = excluded.last_failure,
         blocked_until = excluded.blocked_until`,
    ).run(key, failures, now, blockedUntil);
    // Keys long quiet carry nothing any more.
    db.prepare('DELETE FROM throttles WHERE last_failure < ?').run(now - DAY_MS);
  }

  clear(key: string): void {
    this.store.db.prepare('DELETE FROM throttles WHERE key = ?').run(key);
  }

  private row(key: string): Row | undefined {
    return this.store.db.prepare('SELECT failures, last_failure, blocked_until FROM throttles WHERE key = ?').get(key) as
      | Row
      | undefined;
  }
}

const DAY_MS = 86_400_000;

/** The caller's address as a throttling key: IPv4 as it is, IPv6 by its /64,
 *  the block one subscriber is usually given. */
export function clientKey(req: IncomingMessage): string {
  let address = req.socket.remoteAddress ?? '';
  if (/^::ffff:\d+\.\d+\.\d+\.\d+$/i.test(address)) address = address.slice(7);
  if (isIP(address) !== 6) return address;
  const [head, tail = ''] = address.split('%')[0].toLowerCase().split('::');
  const left = head ? head.split(':') : [];
  const right = address.includes('::') && tail ? tail.split(':') : [];
  const groups = address.includes('::') ? [...left, ...Array(8 - left.length - right.length).fill('0'), ...right] : left;
  return `${groups
    .slice(0, 4)
    .map((g) => g.replace(/^0+(?=.)/, ''))
    .join(':')}::/64`;
}
