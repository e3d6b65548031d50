// Drives the built executable through WebKitWebDriver. Every launch gets its
// own session bus (so the single-instance guard sees only this test's app)
// and its own HOME and XDG folders in a temporary folder, so tests never touch
// the real user's data and never see each other's.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

export const ROOT = resolve(import.meta.dirname, '../..');
export const BINARY = process.env.QUILLO_BINARY ?? join(ROOT, 'build/quillo');
const SILENT_KEYRING = process.env.QUILLO_SILENT_KEYRING ?? join(ROOT, 'build/cmake/quillo_silent_secret_service');
export const APP_IDENTIFIER = process.env.QUILLO_APP_IDENTIFIER ?? 'app.quillo.desktop';
const SHOTS = process.env.QUILLO_SHOTS;

// Locale settings that pick the interface language at start.
export const ENGLISH = { LANG: 'en_US.UTF-8', LANGUAGE: '', LC_ALL: '' };
export const HEBREW = { LANG: 'he_IL.UTF-8', LANGUAGE: '', LC_ALL: '' };

export const sleep = (ms: number) => new Promise((ok) => setTimeout(ok, ms));

/** An XPath string literal for any text without both kinds of quotes. */
export const lit = (text: string) => (text.includes("'") ? `"${text}"` : `'${text}'`);
/** A button (or menu item, or tab) by its visible text or accessible name. */
export const button = (name: string) =>
  `//*[(self::button or @role='menuitem' or @role='tab') and (normalize-space(.)=${lit(name)} or @aria-label=${lit(name)})]`;
/** A menu item whose title starts its text (its description follows). */
export const menuItem = (title: string) => `//*[@role='menuitem'][.//*[normalize-space(.)=${lit(title)}]]`;

export type Folders = Record<'HOME' | 'XDG_DATA_HOME' | 'XDG_CONFIG_HOME' | 'XDG_CACHE_HOME' | 'XDG_STATE_HOME', string>;

/** HOME and the XDG folders inside it, created. */
export function isolatedDirs(home: string): Folders {
  const dirs = {
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_STATE_HOME: join(home, 'state'),
  };
  for (const d of Object.values(dirs)) mkdirSync(d, { recursive: true });
  return dirs;
}

/** The ids of running `exeName` processes whose HOME is this app's. */
export function processesOf(app: { home: string }, exeName: string): string[] {
  return execFileSync(
    'sh',
    ['-c', `for p in /proc/[0-9]*; do [ "$(basename "$(readlink $p/exe 2>/dev/null)")" = "$1" ] && tr '\\0' '\\n' < $p/environ 2>/dev/null | grep -qx "HOME=$0" && echo \${p#/proc/}; done; true`, app.home, exeName],
    { encoding: 'utf8' },
  )
    .split('\n')
    .filter(Boolean);
}

export interface LaunchOptions {
  /** The program WebKitWebDriver starts (default the built app); it gets --automation and `args`. */
  binary?: string;
  args?: string[];
  env?: Record<string, string>;
  cwd?: string;
  /** Starts an unlocked Secret Service (gnome-keyring) on the app's bus. */
  keyring?: boolean;
  /** Starts a Secret Service that never answers, as when a keyring prompt is left unanswered. */
  silentKeyring?: boolean;
  /** Reuses this folder as HOME (with its XDG folders inside), so a relaunch
   *  finds the data of an earlier one; the caller removes it. */
  home?: string;
  /** Runs before the app starts, with the isolated HOME and XDG folders in place. */
  setup?: (dirs: Folders) => void;
  /** How long find, click and type wait for an element by default (30 s). */
  wait?: number;
}

export type WebDriverCall = <T = unknown>(method: string, path: string, body?: unknown, timeoutMs?: number) => Promise<T>;

/** The page of a WebDriver session, driven as a person and as a script. */
export interface PageDriver {
  /** Runs `body` (an async function body; `args` holds the arguments) in the page. */
  run<T = unknown>(body: string, ...args: unknown[]): Promise<T>;
  /** Like run, but resolves to the rejection reason and its type when the body throws. */
  fail(body: string, ...args: unknown[]): Promise<{ reason: string; type: string }>;
  /** The element handle of the first match, waiting for one to appear. */
  find(xpath: string, timeout?: number): Promise<string>;
  click(xpath: string, timeout?: number): Promise<void>;
  /** Types into the first match; `clear` empties it first. */
  type(xpath: string, text: string, options?: { clear?: boolean; timeout?: number }): Promise<void>;
  /** Saves the window under $QUILLO_SHOTS, when set. */
  screenshot(name: string): Promise<void>;
}

export function pageDriver(webdriver: WebDriverCall, wait = 30_000): PageDriver {
  type Outcome<T> = { ok: boolean; value: T; reason: string; type: string };
  const outcome = <T>(body: string, args: unknown[]) =>
    webdriver<Outcome<T>>('POST', '/execute/async', {
      script: `const done = arguments[arguments.length - 1];
        const args = Array.prototype.slice.call(arguments, 0, -1);
        (async function () { ${body} })().then(
          (value) => done({ ok: true, value: value === undefined ? null : value }),
          (e) => done({ ok: false, reason: typeof e === 'string' ? e : String((e && e.message) || e), type: typeof e }));`,
      args,
    });

  const find = async (xpath: string, timeout = wait): Promise<string> => {
    const until = Date.now() + timeout;
    for (;;) {
      const found = await webdriver<Record<string, string>[]>('POST', '/elements', { using: 'xpath', value: xpath }).catch(() => []);
      if (found.length > 0) return Object.values(found[0])[0];
      if (Date.now() > until) throw new Error(`nothing matches ${xpath}`);
      await sleep(150);
    }
  };

  return {
    async run<T>(body: string, ...args: unknown[]): Promise<T> {
      const out = await outcome<T>(body, args);
      if (!out.ok) throw new Error(`page: ${out.reason}`);
      return out.value;
    },
    async fail(body: string, ...args: unknown[]) {
      const out = await outcome(body, args);
      if (out.ok) throw new Error(`expected the call to fail, it answered ${JSON.stringify(out.value)}`);
      return { reason: out.reason, type: out.type };
    },
    find,
    async click(xpath, timeout) {
      await webdriver('POST', `/element/${await find(xpath, timeout)}/click`);
    },
    async type(xpath, text, options = {}) {
      const id = await find(xpath, options.timeout);
      if (options.clear) await webdriver('POST', `/element/${id}/clear`);
      await webdriver('POST', `/element/${id}/value`, { text });
    },
    async screenshot(name) {
      if (!SHOTS) return;
      mkdirSync(SHOTS, { recursive: true });
      const png = await webdriver<string>('GET', '/screenshot');
      writeFileSync(join(SHOTS, `${name}.png`), Buffer.from(png, 'base64'));
    },
  };
}

/** Waits until the interface is up: the bridge is in place and the page has loaded. */
export async function interfaceReady(page: Pick<PageDriver, 'run'>) {
  for (let i = 0; ; i++) {
    const ready = await page.run<boolean>(`return document.readyState === 'complete' && !!window.__QUILLO__;`).catch(() => false);
    if (ready) return;
    if (i > 150) throw new Error('the interface did not load');
    await sleep(100);
  }
}

export interface Desktop extends PageDriver {
  home: string;
  /** Environment of the running app: isolated folders and its session bus. */
  env: NodeJS.ProcessEnv;
  logFile: string;
  webdriver: WebDriverCall;
  /** Time limit of run() and fail() (default 60 s). */
  setScriptTimeout(ms: number): Promise<void>;
  close(): Promise<void>;
}

export async function freePort(): Promise<number> {
  return new Promise((ok, fail) => {
    const server = createServer();
    server.once('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address() as { port: number };
      server.close(() => ok(port));
    });
  });
}

// Drivers and apps still running when the test process ends (a timeout, a
// crash) are stopped with it rather than left behind.
const running = new Set<number>();
process.once('exit', () => {
  for (const pid of running) {
    try {
      process.kill(-pid, 'SIGKILL');
    } catch {
      /* already gone */
    }
  }
});

/** Stops this process group when the test process ends, unless stopped before. */
export function stopOnExit(pid: number | undefined) {
  if (pid) running.add(pid);
}

/** Stops the process group led by `pid`. */
export function stopGroup(pid: number | undefined, signal: NodeJS.Signals = 'SIGKILL') {
  if (!pid) return;
  try {
    process.kill(-pid, signal);
  } catch {
    /* already gone */
  }
  running.delete(pid);
}

/** One WebDriver call; the answer's `value`, or an error naming WebDriver's own error and message. */
export async function request<T>(url: string, method: string, body?: unknown, timeoutMs = 65_000): Promise<T> {
  const res = await fetch(url, {
    method,
    headers: { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(timeoutMs),
  });
  const json = (await res.json()) as { value: T & { error?: string; message?: string } };
  if (!res.ok) throw new Error(`${method} ${url}: ${json.value?.error}: ${json.value?.message}`);
  return json.value;
}

export async function launch(options: LaunchOptions = {}): Promise<Desktop> {
  const home = options.home ?? mkdtempSync(join(tmpdir(), 'quillo-desktop-'));
  const dirs = isolatedDirs(home);
  options.setup?.(dirs);
  const env: NodeJS.ProcessEnv = { ...process.env, ...dirs, ...options.env };
  delete env.DBUS_SESSION_BUS_ADDRESS;

  const port = await freePort();
  // The bus address is printed first so a second launch can join this bus.
  const driver: ChildProcess = spawn(
    'dbus-run-session',
    [
      '--', 'sh', '-c',
      (options.keyring ? 'echo -n quillo-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; ' : '') +
        (options.silentKeyring
          ? `"${SILENT_KEYRING}" >/dev/null & for i in $(seq 200); do gdbus call --session --dest org.freedesktop.DBus ` +
            '--object-path /org/freedesktop/DBus --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets ' +
            '| grep -q true && break; sleep 0.05; done; '
          : '') +
        'echo "BUS=$DBUS_SESSION_BUS_ADDRESS"; exec WebKitWebDriver --host=127.0.0.1 --port=$0',
      String(port),
    ],
    { env, cwd: options.cwd ?? home, stdio: ['ignore', 'pipe', 'pipe'], detached: true },
  );
  stopOnExit(driver.pid);
  let output = '';
  driver.stdout!.on('data', (d) => (output += d));
  driver.stderr!.on('data', (d) => (output += d));

  const base = `http://127.0.0.1:${port}`;
  let sessionId = '';
  const stop = async () => {
    if (sessionId) await request(`${base}/session/${sessionId}`, 'DELETE', undefined, 5000).catch(() => {});
    stopGroup(driver.pid, 'SIGTERM');
    await sleep(100);
    if (!options.home) rmSync(home, { recursive: true, force: true });
  };

  try {
    for (let i = 0; ; i++) {
      if (i > 100) throw new Error(`WebKitWebDriver did not start:\n${output}`);
      const up = await fetch(`${base}/status`).then(
        (r) => r.ok,
        () => false,
      );
      if (up && output.includes('BUS=')) break;
      await sleep(100);
    }
    env.DBUS_SESSION_BUS_ADDRESS = /BUS=(\S+)/.exec(output)![1];

    // Without --automation the app never answers the new session: always
    // bound the wait.
    const session = await request<{ sessionId: string }>(
      `${base}/session`,
      'POST',
      {
        capabilities: {
          alwaysMatch: {
            'webkitgtk:browserOptions': { binary: options.binary ?? BINARY, args: ['--automation', ...(options.args ?? [])] },
          },
        },
      },
      30_000,
    );
    sessionId = session.sessionId;
  } catch (e) {
    await stop();
    throw e;
  }

  let scriptTimeout = 60_000;
  const webdriver: WebDriverCall = <T,>(method: string, path: string, body?: unknown, timeoutMs = scriptTimeout + 5_000) =>
    request<T>(`${base}/session/${sessionId}${path}`, method, body ?? (method === 'POST' ? {} : undefined), timeoutMs);

  const desktop: Desktop = {
    ...pageDriver(webdriver, options.wait),
    home,
    env,
    logFile: join(dirs.XDG_STATE_HOME, APP_IDENTIFIER, 'Quillo.log'),
    webdriver,
    async setScriptTimeout(ms: number) {
      await webdriver('POST', '/timeouts', { script: ms });
      scriptTimeout = ms;
    },
    close: stop,
  };
  try {
    await desktop.setScriptTimeout(scriptTimeout);
    await interfaceReady(desktop);
  } catch (e) {
    await stop();
    throw e;
  }
  return desktop;
}
