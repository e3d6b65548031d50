import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { request } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { buildRelease, makeKeyPair, startFeed, type Feed } from './feed';

let dir: string;
let feed: Feed;

beforeAll(async () => {
  dir = mkdtempSync(join(tmpdir(), 'quillo-feed-test-'));
  feed = await startFeed();
});

afterAll(async () => {
  await feed.close();
  rmSync(dir, { recursive: true, force: true });
});

/** Status, announced length and the bytes that actually arrived. */
function get(url: string): Promise<{ status: number; length: number | null; bytes: Buffer }> {
  return new Promise((resolve) => {
    request(url, (res) => {
      const chunks: Buffer[] = [];
      const done = () =>
        resolve({
          status: res.statusCode ?? 0,
          length: res.headers['content-length'] ? Number(res.headers['content-length']) : null,
          bytes: Buffer.concat(chunks),
        });
      res.on('data', (c: Buffer) => chunks.push(c));
      res.on('end', done);
      res.on('error', done);
      res.on('aborted', done);
    }).end();
  });
}

describe('the local release feed', () => {
  it('answers 204 until a release is offered, then a record whose signed archive minisign accepts', async () => {
    expect(feed.url).toMatch(/^http:\/\/127\.0\.0\.1:\d+$/);
    expect((await get(`${feed.url}/linux-x86_64/latest.json`)).status).toBe(204);

    const key = makeKeyPair(dir);
    expect(Buffer.from(key.setting, 'base64').toString()).toMatch(/^untrusted comment: minisign public key [0-9A-F]+\n\S+\n$/);
    const exe = join(dir, 'program');
    writeFileSync(exe, '\x7fELF stand-in');
    const release = buildRelease({ executable: exe, version: '0.1.16', dir, key });
    feed.offer(release, { notes: 'Faster saving' });

    const answer = await get(`${feed.url}/linux-x86_64/latest.json`);
    const record = JSON.parse(answer.bytes.toString());
    expect(record).toMatchObject({ version: '0.1.16', notes: 'Faster saving' });
    expect(Number.isNaN(Date.parse(record.pub_date))).toBe(false);
    const entry = record.platforms['linux-x86_64'];
    expect(entry.signature).toBe(release.signature);

    const archive = await get(entry.url);
    expect(archive.bytes.equals(readFileSync(release.archive))).toBe(true);
    expect(execFileSync('tar', ['-tzf', release.archive]).toString()).toBe('quillo\n');
    const downloaded = join(dir, 'downloaded.tar.gz');
    writeFileSync(downloaded, archive.bytes);
    writeFileSync(`${downloaded}.minisig`, Buffer.from(entry.signature, 'base64'));
    // The signed trusted comment names the product, the version and the platform, as the app requires.
    const checked = execFileSync('minisign', ['-V', '-p', key.publicKeyFile, '-m', downloaded]).toString();
    expect(checked).toContain('Trusted comment: quillo 0.1.16 linux-x86_64\n');
  });

  it('can cut a download off after announcing its whole length', async () => {
    feed.file('cut.bin', Buffer.alloc(100_000, 7), 40_000);
    const cut = await get(`${feed.url}/files/cut.bin`);
    expect(cut.length).toBe(100_000);
    expect(cut.bytes.length).toBe(40_000);
    expect((await get(`${feed.url}/files/missing.bin`)).status).toBe(404);
  });

  it('can drop the connection instead of answering', async () => {
    feed.answer = { status: 200, drop: true };
    const failed = await new Promise<string>((resolve) => {
      request(`${feed.url}/linux-x86_64/latest.json`, () => resolve('answered'))
        .on('error', (e) => resolve(e.message))
        .end();
    });
    expect(failed).toMatch(/socket hang up|ECONNRESET/);
  });
});
