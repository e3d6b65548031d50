// A release feed for tests and demos: signs release archives with Debian's
// minisign and serves them, with their release record, on 127.0.0.1.
//
//   GET /linux-x86_64/latest.json   the release record (or whatever `answer` says)
//   GET /files/<name>               a release archive
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, readFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { join } from 'node:path';
import { listen } from '../http';

export const PLATFORM = 'linux-x86_64';

/** The trusted comment a release is signed with: it binds the archive to one version of one platform. */
export function releaseComment(version: string, platform = PLATFORM): string {
  return `quillo ${version} ${platform}`;
}

export interface KeyPair {
  publicKeyFile: string;
  secretKeyFile: string;
  /** The public-key text, Base64-encoded: the value of QUILLO_UPDATE_PUBKEY. */
  setting: string;
}

/** The key pair named `name` in `dir`, made earlier by makeKeyPair. */
export function loadKeyPair(dir: string, name = 'release'): KeyPair {
  const publicKeyFile = join(dir, `${name}.pub`);
  return { publicKeyFile, secretKeyFile: join(dir, `${name}.key`), setting: readFileSync(publicKeyFile).toString('base64') };
}

/** A fresh key pair in `dir`, its secret key unencrypted (for a test run only). */
export function makeKeyPair(dir: string, name = 'release'): KeyPair {
  mkdirSync(dir, { recursive: true });
  execFileSync('minisign', ['-G', '-f', '-W', '-p', join(dir, `${name}.pub`), '-s', join(dir, `${name}.key`)], { stdio: 'ignore' });
  return loadKeyPair(dir, name);
}

export interface Release {
  version: string;
  archive: string;
  /** Base64 of the minisign signature file: the release record's `signature`. */
  signature: string;
}

/** Packs `executable` as `quillo` in a gzip-compressed tar archive and signs it. */
export function buildRelease(options: {
  executable: string;
  version: string;
  dir: string;
  key: KeyPair;
  /** minisign's legacy form (signing the file itself) instead of the prehashed default. */
  legacy?: boolean;
  /** The trusted comment; releaseComment(version) unless given. */
  comment?: string;
}): Release {
  const stage = join(options.dir, `stage-${options.version}`);
  mkdirSync(stage, { recursive: true });
  copyFileSync(options.executable, join(stage, 'quillo'));
  const archive = join(options.dir, `quillo-${options.version}-${PLATFORM}.tar.gz`);
  execFileSync('tar', ['-czf', archive, '-C', stage, 'quillo']);
  const comment = options.comment ?? releaseComment(options.version);
  return { version: options.version, archive, signature: sign(archive, options.key, comment, options.legacy) };
}

/** The Base64 of the minisign signature of `file` by `key`, with `comment` as its trusted comment. */
export function sign(file: string, key: KeyPair, comment: string, legacy = false): string {
  const sigFile = `${file}.minisig`;
  execFileSync('minisign', ['-S', ...(legacy ? ['-l'] : []), '-s', key.secretKeyFile, '-m', file, '-x', sigFile, '-t', comment], {
    stdio: 'ignore',
  });
  return readFileSync(sigFile).toString('base64');
}

export interface FeedAnswer {
  status: number;
  body?: string;
  /** Drops the connection without answering, as a network failure would. */
  drop?: boolean;
}

export interface Feed {
  url: string;
  /** What the feed answers next; a release record by default (see `offer`). */
  answer: FeedAnswer;
  /** Answers a release record for `release`, its archive served at /files/. */
  offer(release: Release, fields?: Record<string, unknown>): void;
  /** Serves `bytes` at /files/<name>; `cutAt` ends the answer after that many bytes. */
  file(name: string, bytes: Buffer, cutAt?: number): void;
  requests: string[];
  close(): Promise<void>;
}

/** Listens on 127.0.0.1 at `port` (0: a free port the system picks). */
export async function startFeed(port = 0): Promise<Feed> {
  const files = new Map<string, { bytes: Buffer; cutAt?: number }>();
  const requests: string[] = [];
  const server: Server = createServer((req, res) => {
    const path = (req.url ?? '/').split('?')[0];
    requests.push(path);
    if (path === `/${PLATFORM}/latest.json`) {
      if (feed.answer.drop) {
        req.socket.destroy();
        return;
      }
      res.writeHead(feed.answer.status, feed.answer.body === undefined ? {} : { 'content-type': 'application/json' });
      res.end(feed.answer.body);
      return;
    }
    const file = path.startsWith('/files/') ? files.get(decodeURIComponent(path.slice(7))) : undefined;
    if (!file) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': 'application/gzip', 'content-length': String(file.bytes.length) });
    if (file.cutAt === undefined) {
      res.end(file.bytes);
    } else {
      // Announces the whole length, sends part of it, then drops the connection.
      res.write(file.bytes.subarray(0, file.cutAt), () => setTimeout(() => res.destroy(), 50));
    }
  });
  const { url, close } = await listen(server, '127.0.0.1', port);
  const feed: Feed = {
    url,
    answer: { status: 204 },
    requests,
    file(name, bytes, cutAt) {
      files.set(name, { bytes, cutAt });
    },
    offer(release, fields = {}) {
      const name = release.archive.split('/').pop()!;
      if (!files.has(name)) files.set(name, { bytes: readFileSync(release.archive) });
      feed.answer = {
        status: 200,
        body: JSON.stringify({
          version: release.version,
          notes: `Quillo ${release.version}`,
          pub_date: new Date().toISOString(),
          platforms: { [PLATFORM]: { url: `${url}/files/${encodeURIComponent(name)}`, signature: release.signature } },
          ...fields,
        }),
      };
    },
    close,
  };
  return feed;
}
