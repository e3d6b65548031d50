// `make run`'s copy of the app: built into its own folder against the local
// services, started by scripts/run.sh together with the reference cloud and
// phone-capture services, which stop when the app quits or is killed. The
// script is the program WebKitWebDriver starts; it hands --automation on.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DEMO } from '../../devservices/cloud/admin';
import { ENGLISH, launch, processesOf, ROOT, type Desktop } from './driver';

const SCRIPT = join(ROOT, 'scripts/run.sh');
const RUN_DIR = join(ROOT, 'build/run');
const CLOUD = 'http://127.0.0.1:8787';
const CAPTURE = 'http://127.0.0.1:8788';
const button = (label: string) => `//button[normalize-space(.)='${label}']`;

const listening = (port: number) =>
  new Promise<boolean>((ok) => {
    const socket = connect(port, '127.0.0.1');
    socket.once('connect', () => (socket.destroy(), ok(true)));
    socket.once('error', () => ok(false));
  });

/** The text of every file directly in `dir` whose name ends with `ext`. */
const textsIn = (dir: string, ext: string) =>
  readdirSync(dir)
    .filter((f) => f.endsWith(ext))
    .map((f) => readFileSync(join(dir, f), 'latin1'))
    .join('\n');

let work: string;
const packaged = {
  ui: join(ROOT, 'ui/dist/index.html'),
  cache: join(ROOT, 'build/cmake/CMakeCache.txt'),
  settings: join(ROOT, 'build/cmake/core/generated/quillo/build_settings.h'),
};
const before = new Map<string, string | null>();
const snapshot = (file: string) => (existsSync(file) ? readFileSync(file, 'utf8') : null);

beforeAll(async () => {
  for (const port of [8787, 8788]) {
    if (await listening(port)) throw new Error(`port ${port} is in use: stop the other cloud or capture service first`);
  }
  work = mkdtempSync(join(tmpdir(), 'quillo-run-'));
  for (const file of Object.values(packaged)) before.set(file, snapshot(file));
  execFileSync('nice', [SCRIPT, '--build'], { cwd: ROOT, stdio: ['ignore', 'ignore', 'pipe'] });
}, 1_800_000);

afterAll(() => {
  if (work) rmSync(work, { recursive: true, force: true });
});

it("builds against the local services without touching the packager's build", () => {
  // Its own identifier: its own single-instance name, keyring entry and storage.
  expect(readFileSync(join(RUN_DIR, 'quillo'), 'latin1')).toContain('app.quillo.desktop.dev');
  const devScripts = textsIn(join(RUN_DIR, 'ui/assets'), '.js');
  expect(devScripts).toContain(CLOUD);
  expect(devScripts).toContain(CAPTURE);
  for (const [file, text] of before) expect(snapshot(file)).toBe(text);
  if (existsSync(join(ROOT, 'ui/dist/assets'))) expect(textsIn(join(ROOT, 'ui/dist/assets'), '.js')).not.toContain(CLOUD);
});

/** Starts the script under WebKitWebDriver with the services' data and logs in a scratch folder. */
async function start(name: string): Promise<{ app: Desktop; logs: string; data: string }> {
  const data = join(work, name);
  const logs = join(data, 'logs');
  const app = await launch({
    binary: SCRIPT,
    keyring: true,
    wait: 30_000,
    env: {
      ...ENGLISH,
      QUILLO_RUN_CLOUD_DATA: join(data, 'cloud'),
      QUILLO_RUN_CAPTURE_DATA: join(data, 'capture'),
      QUILLO_RUN_LOGS: logs,
    },
  });
  return { app, logs, data };
}

/** Everything the script started for this app is gone, and the services' ports are free. */
async function expectAllStopped(app: Desktop) {
  const left = async () => ({
    processes: ['quillo', 'node', 'bash'].flatMap((exe) => processesOf(app, exe).map((pid) => `${exe} ${pid}`)),
    cloud: await listening(8787),
    capture: await listening(8788),
  });
  const none = { processes: [], cloud: false, capture: false };
  const until = Date.now() + 60_000;
  let state = await left();
  while (JSON.stringify(state) !== JSON.stringify(none) && Date.now() < until) {
    await new Promise((ok) => setTimeout(ok, 250));
    state = await left();
  }
  expect(state).toEqual(none);
}

describe("make run's start-up", () => {
  it('signs in to the local cloud as it is, opens a document, reaches the capture service, and stops both services on quit', { timeout: 300_000 }, async () => {
    const { app, logs, data } = await start('quit');
    try {
      expect(processesOf(app, 'node')).toHaveLength(2);
      if ((await app.run<string>('return document.documentElement.lang;')) !== 'en') await app.click("//button[@aria-label='Switch to English']");
      // No server to choose: the copy's own address is the local cloud.
      await app.find("//span[@dir='ltr' and normalize-space(.)='127.0.0.1:8787']");
      expect(await app.run<string>('return document.body.innerText;')).not.toContain('no server set up');
      await app.type("//input[@name='email']", DEMO.users.dana.email, { clear: true });
      await app.type("//input[@name='password']", DEMO.password, { clear: true });
      await app.click(button('Sign in'));
      await app.click(`//button[@class='q-org' and contains(normalize-space(.), '${DEMO.organizations[0]}')]`);
      await app.click("//*[@data-documents]//button[.//*[normalize-space(.)='Service agreement']]");
      await app.find("//*[contains(@class,'pdf-page') and @data-page='1']//canvas", 60_000);

      const cloudLog = readFileSync(join(logs, 'cloud.log'), 'utf8');
      expect(cloudLog).toMatch(/^POST \/api\/v1\/auth\/login 200$/m);
      expect(cloudLog).toMatch(/^GET \/api\/v1\/documents\/[^/\s]+\/file 200$/m);
      expect(existsSync(join(data, 'cloud'))).toBe(true);

      // The phone tab gets a code from the local capture service, whose link stays on this computer.
      await app.click("//button[normalize-space(.)='Sign' and @aria-haspopup='menu']");
      await app.click("//button[@role='menuitem' and contains(normalize-space(.), 'Sign it myself')]");
      await app.find('//*[@data-signing-panel]');
      // The panel slides in: a press while it moves can miss the tile.
      for (let tries = 0; !(await app.run<boolean>("return !!document.querySelector('[role=dialog]');")); tries++) {
        if (tries === 20) throw new Error('the signature dialog did not open');
        await app.click("//button[contains(@class,'q-tile-new')]");
        await new Promise((ok) => setTimeout(ok, 500));
      }
      await app.click("//*[@role='tab' and normalize-space(.)='From phone']");
      const link = await app.run<string>(`
        for (;;) {
          const qr = document.querySelector('[data-capture-url]');
          if (qr) return qr.getAttribute('data-capture-url');
          await new Promise((ok) => setTimeout(ok, 100));
        }`);
      expect(link.startsWith(`${CAPTURE}/c/`)).toBe(true);
      expect(readFileSync(join(logs, 'capture.log'), 'utf8')).toContain('capture service on http://127.0.0.1:8788');

      // Closing the only window quits the app; the script then stops both services.
      await app.webdriver('DELETE', '/window', undefined, 10_000).catch(() => {});
      await expectAllStopped(app);
    } finally {
      await app.close();
    }
  });

  it('stops both services when the app is killed', { timeout: 120_000 }, async () => {
    const { app } = await start('killed');
    try {
      await app.find("//span[@dir='ltr' and normalize-space(.)='127.0.0.1:8787']");
      const [pid] = processesOf(app, 'quillo');
      process.kill(Number(pid), 'SIGKILL');
      await expectAllStopped(app);
    } finally {
      await app.close();
    }
  });
});
