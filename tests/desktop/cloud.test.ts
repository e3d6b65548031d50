// Signing in to the cloud from the desktop app, against the reference
// service started here: passwords, the second factor, organizations, the
// session kept in the keyring across restarts, sign-out, an unreachable
// server and a session the service ended.
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { createTenant, createUser, currentCode, DEMO, expireSessions, startDemoCloud } from '../../devservices/cloud/admin';
import { openStore } from '../../devservices/cloud/database';
import { startCloud, type CloudService } from '../../devservices/cloud/service';
import { launch, sleep, type Desktop } from './driver';


let dataDir: string;
let cloud: CloudService | null = null;
let port = 0;
const homes: string[] = [];
const typedSecrets = new Set<string>([DEMO.password]);
const logs: string[] = [];
/** The service's clock: the real one unless a test holds it still. */
let heldAt: number | null = null;
const now = () => heldAt ?? Date.now();

async function startService() {
  cloud = await startCloud({ dataDir, port, now });
  port = Number(new URL(cloud.url).port);
}

async function stopService() {
  await cloud?.close();
  cloud = null;
}

function withStore<T>(fn: (store: ReturnType<typeof openStore>) => T): T {
  const store = openStore(dataDir);
  try {
    return fn(store);
  } finally {
    store.close();
  }
}

beforeAll(async () => {
  dataDir = mkdtempSync(join(tmpdir(), 'quillo-cloud-desktop-'));
  cloud = await startDemoCloud({ dataDir, now });
  port = Number(new URL(cloud.url).port);
});

afterAll(async () => {
  await stopService();
  rmSync(dataDir, { recursive: true, force: true });
  for (const home of homes) rmSync(home, { recursive: true, force: true });
});

// --- Driving the page -----------------------------------------------------------

class Page {
  constructor(readonly app: Desktop) {}

  waitFor(xpath: string): Promise<string> {
    return this.app.find(xpath, 30_000);
  }

  async gone(xpath: string, timeoutMs = 30_000): Promise<void> {
    const end = Date.now() + timeoutMs;
    while (await this.has(xpath)) {
      if (Date.now() > end) throw new Error(`still there: ${xpath}`);
      await sleep(200);
    }
  }

  async has(xpath: string): Promise<boolean> {
    const all = await this.app.webdriver<unknown[]>('POST', '/elements', { using: 'xpath', value: xpath });
    return all.length > 0;
  }

  click(xpath: string): Promise<void> {
    return this.app.click(xpath, 30_000);
  }

  type(xpath: string, text: string): Promise<void> {
    return this.app.type(xpath, text, { clear: true, timeout: 30_000 });
  }

  text(): Promise<string> {
    return this.app.run<string>('return document.body.innerText;');
  }

  token(): Promise<string | null> {
    return this.app.run(`return window.__QUILLO__.invoke('secret_get', { key: 'session-token' });`);
  }
}

const button = (label: string) => `//button[normalize-space(.)='${label}']`;
const input = (name: string) => `//input[@name='${name}']`;
const LOGIN_PANEL = "//h2[normalize-space(.)='Sign in to Quillo']";
const ORG_HOME = "//*[@data-cloud='documents']";

async function open(home: string): Promise<Page> {
  const app = await launch({ keyring: true, home });
  const page = new Page(app);
  // English, kept for the next launches with this home.
  await page.waitFor("//button[@aria-label='Switch to English' or @aria-label='מעבר לעברית']");
  if (!(await page.has("//button[@aria-label='מעבר לעברית']"))) await page.click("//button[@aria-label='Switch to English']");
  await page.waitFor("//button[@aria-label='מעבר לעברית']");
  return page;
}

const LOG_MARK = 'cloud flow ends';

async function close(page: Page) {
  const log = page.app.logFile;
  // Makes sure the run left a log to read, whatever else it wrote.
  await page.app.run(`console.error(${JSON.stringify(LOG_MARK)});`).catch(() => {});
  await sleep(300);
  await page.app.close();
  if (existsSync(log)) logs.push(readFileSync(log, 'utf8'));
}

function newHome(): string {
  const home = mkdtempSync(join(tmpdir(), 'quillo-cloud-home-'));
  homes.push(home);
  return home;
}

async function pointAt(page: Page, address: string) {
  await page.click(button('Change server'));
  await page.type("//div[@role='dialog']//input", 'not an address://');
  await page.waitFor("//*[normalize-space(.)='Not a valid address']");
  await page.type("//div[@role='dialog']//input", address);
  await page.click(button('Save'));
  await page.waitFor(`//span[@dir='ltr' and normalize-space(.)='${address.replace(/^https?:\/\//, '')}']`);
}

async function signIn(page: Page, email: string, password: string) {
  await page.type(input('email'), email);
  await page.type(input('password'), password);
  await page.click(button('Sign in'));
}

// --- Flows ------------------------------------------------------------------------

describe('signing in from the desktop', () => {
  const home = newHome();

  it('signs in with a password, shows the service message for a wrong one, and chooses an organization', async () => {
    const page = await open(home);
    try {
      await page.waitFor(LOGIN_PANEL);
      expect(await page.text()).not.toContain("Can't reach the Quillo server");
      await pointAt(page, cloud!.url);

      await signIn(page, DEMO.users.dana.email, 'not-the-password');
      await page.waitFor("//*[@role='alert' and normalize-space(.)='Wrong e-mail or password']");
      expect(await page.token()).toBeNull();

      await page.type(input('password'), DEMO.password);
      await page.click(button('Sign in'));
      await page.waitFor("//h2[normalize-space(.)='Choose an organization']");
      await page.click(`//button[@class='q-org' and normalize-space(.)='${DEMO.organizations[1][0]}${DEMO.organizations[1]}']`);
      await page.waitFor(ORG_HOME);
      const token = await page.token();
      expect(token).toMatch(/^[\w-]{40,}$/);
      typedSecrets.add(token!);

      // The account menu: initials, name, e-mail, organization.
      await page.click("//button[@class='q-avatar' and @data-initials='DL']");
      const menu = await page.text();
      expect(menu).toContain(DEMO.users.dana.email);
      expect(menu).toContain(DEMO.organizations[1]);
    } finally {
      await close(page);
    }
  });

  it('comes back signed in after a restart, from the keyring, and signs out', async () => {
    const page = await open(home);
    try {
      await page.waitFor(ORG_HOME);
      expect(await page.has(LOGIN_PANEL)).toBe(false);
      await page.click("//button[@class='q-avatar']");
      await page.click(button('Sign out of Quillo'));
      await page.waitFor(LOGIN_PANEL);
      expect(await page.has("//button[@class='q-avatar']")).toBe(false);
      expect(await page.token()).toBeNull();
    } finally {
      await close(page);
    }
  });
});

describe('the second factor', () => {
  const home = newHome();

  it('asks for the code, shows the message for a wrong one, and signs in with the current one', async () => {
    const page = await open(home);
    try {
      await pointAt(page, cloud!.url);
      await signIn(page, DEMO.users.omer.email, DEMO.password);
      await page.waitFor(input('code'));
      await page.type(input('code'), '000 000');
      await page.click(button('Verify'));
      await page.waitFor("//*[@role='alert' and normalize-space(.)='Wrong verification code']");
      const code = withStore((store) => currentCode(store, DEMO.users.omer.email));
      typedSecrets.add(code);
      await page.type(input('code'), `${code.slice(0, 3)} ${code.slice(3)}`);
      await page.click(button('Verify'));
      // One organization: chosen by the service at once.
      await page.waitFor(ORG_HOME);
      typedSecrets.add((await page.token())!);
    } finally {
      await close(page);
    }
  });

  it('is signed out with the login panel when the service has ended the session', async () => {
    withStore((store) => expireSessions(store, DEMO.users.omer.email));
    const page = await open(home);
    try {
      await page.waitFor(LOGIN_PANEL);
      expect(await page.text()).not.toContain("Can't reach the Quillo server");
      expect(await page.token()).toBeNull();
    } finally {
      await close(page);
    }
  });
});

describe('an unreachable server, and a session ended while the app runs', () => {
  const home = newHome();

  it('leaves the user signed out with the offline banner, keeps the token, and Retry signs back in; a later 401 signs out', async () => {
    let page = await open(home);
    try {
      await pointAt(page, cloud!.url);
      await signIn(page, DEMO.users.dana.email, DEMO.password);
      await page.click(`//button[@class='q-org'][1]`);
      await page.waitFor(ORG_HOME);
      typedSecrets.add((await page.token())!);
    } finally {
      await close(page);
    }

    await stopService();
    page = await open(home);
    try {
      await page.waitFor("//*[@role='status' and contains(normalize-space(.), \"Can't reach the Quillo server\")]");
      await page.waitFor(LOGIN_PANEL);
      expect(await page.token()).toMatch(/^[\w-]{40,}$/);

      await startService();
      await page.click(button('Retry'));
      await page.waitFor(ORG_HOME);

      // The service ends the session while the app runs: the next request
      // (choosing the other organization) drops the user to the login panel.
      withStore((store) => expireSessions(store, DEMO.users.dana.email));
      await page.click("//select[@class='q-cloud-org-select']/option[2]");
      await page.waitFor(LOGIN_PANEL);
      expect(await page.text()).not.toContain("Can't reach the Quillo server");
      await vi.waitFor(async () => expect(await page.token()).toBeNull(), { timeout: 10_000 });
    } finally {
      await close(page);
      if (!cloud) await startService();
    }
  });
});

describe('guessed passwords', () => {
  const home = newHome();

  it("shows the service's wait after too many wrong passwords from this computer, even for the right one", async () => {
    const email = 'guessed@quillo.example';
    withStore((store) => createTenant(store, 'Guessed', [createUser(store, { email, name: 'Guessed', password: DEMO.password })]));
    // Held still, so the wait cannot run out while the app starts.
    heldAt = Date.now();
    // Five wrong ones from this computer's address, as a guesser here would send them.
    for (let i = 0; i < 5; i++) {
      const res = await fetch(`${cloud!.url}/api/v1/auth/login`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ email, password: `guess-${i}` }),
      });
      expect(res.status).toBe(401);
    }
    const page = await open(home);
    try {
      await pointAt(page, cloud!.url);
      await signIn(page, email, DEMO.password);
      await page.waitFor("//*[@role='alert' and normalize-space(.)='Too many sign-in attempts — try again in 30 seconds']");
      expect(await page.token()).toBeNull();
    } finally {
      heldAt = null;
      await close(page);
    }
  });
});

it('never writes a token, a password or a code to the log', () => {
  const all = logs.join('\n');
  expect(all).toContain(LOG_MARK);
  for (const secret of typedSecrets) expect(all).not.toContain(secret);
});
