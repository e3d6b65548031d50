// Self-update against a local release feed: two test builds (0.1.15 trusting a
// key made for this run, and 0.1.16 as the release), a copy of the older one
// installed in a scratch folder, and the real window driven through its own
// restart. WebKitWebDriver attaches to the running app (--target), so it can
// attach again to the program that the restart brings up in the same process.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  buildRelease,
  makeKeyPair,
  releaseComment,
  sign,
  startFeed,
  type Feed,
  type FeedAnswer,
  type KeyPair,
  type Release,
} from '../../devservices/update-feed/feed';
import {
  APP_IDENTIFIER,
  ENGLISH,
  freePort,
  interfaceReady,
  isolatedDirs,
  lit,
  menuItem,
  pageDriver,
  request,
  ROOT,
  sleep,
  stopGroup,
  stopOnExit,
  type WebDriverCall,
} from './driver';

const BUILDS = join(ROOT, 'build/update-test');

/** Configures and builds the shell in build/update-test/<name> with these settings. */
function buildShell(name: string, settings: Record<string, string>): string {
  const dir = join(BUILDS, name);
  const defines = Object.entries(settings).map(([k, v]) => `-D${k}=${v}`);
  execFileSync(
    'nice',
    ['cmake', '-S', 'shell', '-B', dir, '-G', 'Ninja', '-DCMAKE_BUILD_TYPE=Release', `-DQUILLO_OUTPUT_DIR=${dir}`, ...defines],
    { cwd: ROOT, stdio: 'ignore' },
  );
  execFileSync('nice', ['cmake', '--build', dir, '-j2', '--target', 'quillo'], { cwd: ROOT, stdio: 'ignore' });
  return join(dir, 'quillo');
}

interface App {
  exe: string;
  home: string;
  logFile: string;
  run<T = unknown>(body: string, ...args: unknown[]): Promise<T>;
  find(xpath: string, timeout?: number): Promise<string>;
  click(xpath: string): Promise<void>;
  /** Saves a screenshot under $QUILLO_SHOTS, when set. */
  shot(name: string): Promise<void>;
  /** After the app restarted itself: attaches a new driver to the new program. */
  reattach(): Promise<void>;
  close(): Promise<void>;
}

/** Starts `exe` on its own bus with HOME in a scratch folder; `readOnly` makes its folder read-only. */
async function startApp(exe: string, readOnly = false): Promise<App> {
  const home = mkdtempSync(join(tmpdir(), 'quillo-update-home-'));
  const dirs = isolatedDirs(home);
  const inspector = await freePort();
  const env: NodeJS.ProcessEnv = { ...process.env, ...dirs, ...ENGLISH, WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspector}` };
  delete env.DBUS_SESSION_BUS_ADDRESS;
  const folder = exe.slice(0, exe.lastIndexOf('/'));
  let command = ['dbus-run-session', '--', exe, '--automation'];
  if (readOnly) {
    if (process.getuid?.() === 0) {
      // Root writes anywhere a permission bit forbids; a read-only mount holds even for root.
      command = ['unshare', '-m', 'sh', '-c', 'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" "$1" && shift && exec "$@"', 'sh', folder, ...command];
    } else {
      chmodSync(folder, 0o555);
    }
  }
  const app = spawn(command[0], command.slice(1), { env, cwd: home, stdio: 'ignore', detached: true });
  stopOnExit(app.pid);

  let driver: ChildProcess | undefined;
  let base = '';
  let session = '';
  // Always the current driver's session: a restart brings a new one.
  const webdriver: WebDriverCall = <T,>(method: string, path: string, body?: unknown, timeoutMs?: number) =>
    request<T>(`${base}/session/${session}${path}`, method, body ?? (method === 'POST' ? {} : undefined), timeoutMs);
  const page = pageDriver(webdriver, 20_000);
  const attach = async () => {
    stopGroup(driver?.pid);
    const port = await freePort();
    driver = spawn('WebKitWebDriver', [`--host=127.0.0.1`, `--port=${port}`, `--target=127.0.0.1:${inspector}`], { stdio: 'ignore', detached: true });
    stopOnExit(driver.pid);
    base = `http://127.0.0.1:${port}`;
    for (let i = 0; ; i++) {
      const made = await request<{ sessionId: string }>(`${base}/session`, 'POST', { capabilities: { alwaysMatch: {} } }, 10_000).catch(() => null);
      if (made) {
        session = made.sessionId;
        break;
      }
      if (i > 120) throw new Error('could not attach to the app');
      await sleep(500);
    }
    await webdriver('POST', '/timeouts', { script: 60_000 });
    await interfaceReady(page);
  };
  try {
    await attach();
  } catch (e) {
    stopGroup(driver?.pid);
    stopGroup(app.pid);
    throw e;
  }
  return {
    exe,
    home,
    logFile: join(dirs.XDG_STATE_HOME, APP_IDENTIFIER, 'Quillo.log'),
    run: page.run,
    find: page.find,
    click: (xpath) => page.click(xpath),
    reattach: attach,
    async shot(name) {
      if (!process.env.QUILLO_SHOTS) return;
      await sleep(700); // the first capture of a session can show an older frame
      await page.screenshot(name);
    },
    async close() {
      stopGroup(driver?.pid);
      stopGroup(app.pid);
      await sleep(100);
      if (readOnly && process.getuid?.() !== 0) chmodSync(folder, 0o755);
      rmSync(home, { recursive: true, force: true });
    },
  };
}

/** A copy of `exe` in a fresh scratch folder, as a user's download would sit. */
function install(exe: string): string {
  const dir = mkdtempSync(join(tmpdir(), 'quillo-installed-'));
  copyFileSync(exe, join(dir, 'quillo'));
  chmodSync(join(dir, 'quillo'), 0o755);
  return join(dir, 'quillo');
}

const badge = (text: string) => `//header//*[normalize-space(.)=${lit(text)}]`;

let feed: Feed;
let work: string;
let key: KeyPair;
let other: KeyPair;
let current: string;
let next: string;
let release: Release;
const cleanup: string[] = [];

beforeAll(async () => {
  feed = await startFeed();
  work = mkdtempSync(join(tmpdir(), 'quillo-feed-'));
  key = makeKeyPair(work);
  other = makeKeyPair(work, 'other');
  current = buildShell('current', {
    QUILLO_VERSION: '0.1.15',
    QUILLO_UPDATE_URL: feed.url,
    QUILLO_UPDATE_PUBKEY: key.setting,
  });
  // The release itself: its own feed settings never come into play here.
  next = buildShell('next', { QUILLO_VERSION: '0.1.16' });
  release = buildRelease({ executable: next, version: '0.1.16', dir: work, key });
}, 1_800_000);

afterAll(async () => {
  await feed?.close();
  for (const dir of [work, ...cleanup]) if (dir) rmSync(dir, { recursive: true, force: true });
});

describe('self-update from the release feed', () => {
  it('installs a newer signed release and restarts into it', async () => {
    feed.offer(release, { notes: 'Faster saving' });
    const exe = install(current);
    cleanup.push(exe.slice(0, exe.lastIndexOf('/')));
    const app = await startApp(exe);
    try {
      // The automatic check, 5 s after start, offers it in the header.
      await app.find(badge('Update to 0.1.16'), 30_000);
      expect(await app.run(`return document.querySelector('.q-update-badge').title`)).toBe('Faster saving');
      // The same offer in Hebrew, from which the update is installed.
      await app.click(`//button[@aria-label='מעבר לעברית']`);
      await app.find(badge('עדכון לגרסה 0.1.16'));
      await app.shot('he-update-offered');
      await app.click(badge('עדכון לגרסה 0.1.16'));
      for (let i = 0; !readFileSync(exe).equals(readFileSync(next)); i++) {
        if (i > 120) throw new Error('the program was not replaced');
        await sleep(500);
      }
      // The restart replaces the page: attach to the program that came up.
      let version = '';
      for (let i = 0; version !== '0.1.16' && i < 20; i++) {
        await sleep(1000);
        version = await app
          .reattach()
          .then(() => app.run<string>(`return (await window.__QUILLO__.facility('app.info')).version`))
          .catch(() => '');
      }
      expect(version).toBe('0.1.16');
      await app.find(`//*[contains(@class,'q-version')]//*[normalize-space(.)='Quillo 0.1.16']`);
      await app.find(`//*[contains(@class,'q-version')]//button[normalize-space(.)='בדיקת עדכונים']`);
      await app.shot('he-after-update');
      expect(readFileSync(exe).equals(readFileSync(next))).toBe(true);
      expect(existsSync(`${exe}.quillo-part`)).toBe(false);
    } finally {
      await app.close();
    }
  });

  it('installs nothing that is not a newer release signed by the release key', async () => {
    const exe = install(current);
    cleanup.push(exe.slice(0, exe.lastIndexOf('/')));
    const original = readFileSync(exe);
    const archive = readFileSync(release.archive);
    const tampered = Buffer.from(archive);
    tampered[Math.floor(tampered.length / 2)] ^= 0xff;
    feed.file('tampered.tar.gz', tampered);
    feed.file('cut.tar.gz', archive, Math.floor(archive.length / 2));
    const signatureText = Buffer.from(release.signature, 'base64').toString();
    const lines = signatureText.split('\n');
    writeFileSync(release.archive.replace('.tar.gz', '-copy.tar.gz'), archive);
    const byOther = sign(release.archive.replace('.tar.gz', '-copy.tar.gz'), other, releaseComment('0.1.16'));
    // Releases the release key really signed, each served under a name of its own.
    const signed = (name: string, options: { executable: string; version: string; comment?: string }) => {
      const dir = join(work, name);
      mkdirSync(dir, { recursive: true });
      const made = buildRelease({ ...options, dir, key });
      feed.file(`${name}.tar.gz`, readFileSync(made.archive));
      return made.signature;
    };
    // An older release, served as if it were 0.1.16.
    const older = signed('older', { executable: current, version: '0.1.14' });
    const forArm = signed('for-arm', { executable: next, version: '0.1.16', comment: releaseComment('0.1.16', 'linux-aarch64') });
    // This platform's signed comment around a program built for aarch64.
    const armProgram = Buffer.from(readFileSync(next));
    armProgram.writeUInt16LE(183, 18); // e_machine: EM_AARCH64
    writeFileSync(join(work, 'quillo-aarch64'), armProgram);
    const arm = signed('arm', { executable: join(work, 'quillo-aarch64'), version: '0.1.16' });
    const b64 = (text: string) => Buffer.from(text).toString('base64');
    const at = (name: string) => `${feed.url}/files/${name}`;
    const archiveName = release.archive.split('/').pop()!;
    const entry = (url: string, signature: string) => ({ platforms: { 'linux-x86_64': { url, signature } } });

    feed.offer(release, entry(at('tampered.tar.gz'), release.signature));
    const app = await startApp(exe);
    try {
      // First through the window: a tampered archive is refused and the badge offers a retry.
      await app.find(badge('Update to 0.1.16'), 30_000);
      await app.click(badge('Update to 0.1.16'));
      await app.find(badge('Retry the update'));
      await app.find(`//*[contains(@class,'q-toast')]//*[normalize-space(.)="The update wasn't installed"]`);
      await app.shot('en-update-refused');
      expect(readFileSync(exe).equals(original)).toBe(true);

      // Then each refusal through the updater facility the badge uses.
      const install = (fields: Record<string, unknown>) => {
        feed.offer(release, fields);
        return app.run<string>(`
          const found = await window.__QUILLO__.facility('updater.check', { timeout: 30000 });
          if (!found.available) return 'no update';
          try { await window.__QUILLO__.facility('updater.download_and_install', { rid: found.rid }); return 'installed'; }
          catch (e) { return 'refused: ' + e; }`);
      };
      const check = (answer: FeedAnswer) => {
        feed.answer = answer;
        return app.run<string>(`
          try { const found = await window.__QUILLO__.facility('updater.check', { timeout: 30000 }); return found.available ? 'offered' : 'no update'; }
          catch (e) { return 'failed: ' + e; }`);
      };
      const record = (fields: Record<string, unknown>) =>
        JSON.stringify({ version: '0.1.16', pub_date: '2026-05-01T09:30:00Z', ...entry(at(archiveName), release.signature), ...fields });

      const refusals: Array<[string, Record<string, unknown>, string]> = [
        ['a signature by another key', entry(at(archiveName), byOther), 'signed with another key'],
        ['a malformed signature', entry(at(archiveName), b64([lines[0], 'not+a+signature', lines[2], lines[3], ''].join('\n'))), 'not an Ed25519'],
        ['a truncated signature', entry(at(archiveName), b64(signatureText.slice(0, 100))), 'not a minisign signature'],
        ['a tampered trusted comment', entry(at(archiveName), b64([lines[0], lines[1], 'trusted comment: forged', lines[3], ''].join('\n'))), 'trusted comment does not verify'],
        ['a download cut off half-way', entry(at('cut.tar.gz'), release.signature), 'download failed'],
        ['an older signed release offered as 0.1.16', entry(at('older.tar.gz'), older), 'signed as version 0.1.14, not as the offered 0.1.16'],
        ['a release signed for another platform', entry(at('for-arm.tar.gz'), forArm), 'signed for linux-aarch64, not for linux-x86_64'],
        ['an aarch64 program', entry(at('arm.tar.gz'), arm), 'a program for aarch64 64-bit little-endian, this computer runs x86_64'],
      ];
      for (const [what, fields, reason] of refusals) {
        expect(await install(fields), what).toMatch(new RegExp(`^refused: .*${reason}`));
      }
      // A relabelled release is refused on its signed comment alone, before any download.
      expect(feed.requests.filter((r) => r === '/files/older.tar.gz' || r === '/files/for-arm.tar.gz')).toEqual([]);
      expect(await check({ status: 204 })).toBe('no update');
      expect(await check({ status: 200, body: record({ version: '0.1.15' }) })).toBe('no update');
      expect(await check({ status: 200, body: record({ version: '0.1.14' }) })).toBe('no update');
      expect(await check({ status: 200, body: record({ platforms: { 'darwin-x86_64': { url: 'https://x.example/a', signature: 'c2ln' } } }) })).toBe('no update');
      expect(await check({ status: 200, body: record({ pub_date: 'last Tuesday' }) })).toMatch(/^failed: .*pub_date/);
      expect(await check({ status: 500 })).toMatch(/^failed: .*HTTP 500/);
      // The page adds its own "update check: " when it logs this.
      const dropped = await check({ status: 200, drop: true });
      expect(dropped).toMatch(/^failed: (Error: )?the release feed could not be read: /);
      expect(dropped).not.toContain('update check');

      expect(readFileSync(exe).equals(original)).toBe(true);
      expect(existsSync(`${exe}.quillo-part`)).toBe(false);
      expect(readFileSync(app.logFile, 'utf8')).toContain('update not installed: the update\'s signature does not match the file');
    } finally {
      await app.close();
    }
  });

  it('checks by hand from the header\'s main menu while a document is open', async () => {
    feed.answer = { status: 204 };
    const exe = install(current);
    cleanup.push(exe.slice(0, exe.lastIndexOf('/')));
    const app = await startApp(exe);
    const feedAsked = () => feed.requests.filter((r) => r === '/linux-x86_64/latest.json').length;
    const toast = (title: string) => `//*[contains(@class,'q-toast')]//*[normalize-space(.)=${lit(title)}]`;
    const checkFromMenu = async () => {
      await app.click(`//header//button[@aria-label='Main menu']`);
      await app.find(`//*[@role='menu']//*[normalize-space(.)='Quillo 0.1.15']`);
      const before = feedAsked();
      await app.click(menuItem('Check for Updates…'));
      return before;
    };
    try {
      await app.click(`//button[normalize-space(.)='Try a sample document']`);
      await app.find(`//header//*[contains(@class,'q-file-name')]`, 30_000);

      let before = await checkFromMenu();
      await app.find(toast("You're up to date"), 30_000);
      await app.find(`//*[contains(@class,'q-toast')]//*[normalize-space(.)='Quillo 0.1.15']`);
      expect(feedAsked()).toBeGreaterThan(before);
      await app.shot('en-main-menu-up-to-date');

      feed.answer = { status: 200, drop: true };
      before = await checkFromMenu();
      await app.find(toast("Couldn't check for updates"), 30_000);
      expect(feedAsked()).toBeGreaterThan(before);

      feed.offer(release, { notes: 'Faster saving' });
      await checkFromMenu();
      await app.find(toast('A new version is out: 0.1.16'), 30_000);
      await app.find(badge('Update to 0.1.16'));
      // The document stays open throughout.
      await app.find(`//header//*[contains(@class,'q-file-name')]`);
    } finally {
      await app.close();
    }
  });

  it('offers nothing to install where the program cannot be replaced', async () => {
    const exe = install(current);
    cleanup.push(exe.slice(0, exe.lastIndexOf('/')));
    const original = readFileSync(exe);
    feed.offer(release);
    const downloadsBefore = feed.requests.filter((r) => r.startsWith('/files/'));
    const app = await startApp(exe, true);
    try {
      await app.find(badge("0.1.16 is out in the system's packages"), 30_000);
      await app.shot('en-update-system-packages');
      expect(await app.run(`return document.querySelectorAll('.q-update-badge').length`)).toBe(0);
      const answer = await app.run<{ installable: boolean; rid: number }>(`return window.__QUILLO__.facility('updater.check', {})`);
      expect(answer.installable).toBe(false);
      const refused = await app.run<string>(
        `try { await window.__QUILLO__.facility('updater.download_and_install', { rid: args[0] }); return 'installed'; } catch (e) { return String(e); }`,
        answer.rid,
      );
      expect(refused).toMatch(/not writable/);
      // Nothing was fetched for a program that cannot be replaced.
      expect(feed.requests.filter((r) => r.startsWith('/files/'))).toEqual(downloadsBefore);
      expect(readFileSync(exe).equals(original)).toBe(true);
    } finally {
      await app.close();
    }
  });
});
