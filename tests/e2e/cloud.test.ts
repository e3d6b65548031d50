// The organization's documents in the app's desktop variant (cloud on),
// against the reference service started here: the list and its search,
// opening, signing with the organization's signatures, uploading, sending for
// signature and the document assistant. Requests reach the service through
// the test page's stand-in for the shell's HTTP client, which records them.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { DEMO, setAssistantError, setFillRefusal, startDemoCloud } from '../../devservices/cloud/admin';
import { makeTextPdf } from '../../devservices/cloud/pdf';
import { addVersion, ASSISTANT_ERRORS, insertDocument, versionPath, type CloudService } from '../../devservices/cloud/service';
import { buildCloudPage, LOCAL_DOCUMENT } from './cloud-page/build';
import { darkIn, greyPage } from '../../ui/document/testing/pdfTools';
import { openApp, type App } from './harness';

interface Recorded {
  method: string;
  path: string;
  query: URLSearchParams;
  body?: Record<string, unknown>;
  answer?: Record<string, unknown>;
}

let cloud: CloudService;
let dist: string;
let work: string;
let app: App | undefined;
let page: Page;
let requests: Recorded[] = [];
let delayFor: (url: URL) => number = () => 0;

const sleep = (ms: number) => new Promise((ok) => setTimeout(ok, ms));

beforeAll(async () => {
  work = mkdtempSync(join(tmpdir(), 'quillo-cloud-pdf-'));
  cloud = await startDemoCloud();
  dist = await buildCloudPage();
}, 120_000);

afterAll(async () => {
  await cloud?.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

afterEach(async () => {
  await app?.close();
  app = undefined;
  delayFor = () => 0;
  setAssistantError(cloud.store, null);
  setFillRefusal(cloud.store, null);
});

// --- The service's side ------------------------------------------------------------

const db = () => cloud.store.db;
const LAW = () => (db().prepare('SELECT id FROM tenants WHERE name = ?').get(DEMO.organizations[0]) as { id: string }).id;

function documentRow(title: string) {
  return db().prepare('SELECT * FROM documents WHERE title = ? ORDER BY version DESC LIMIT 1').get(title) as unknown as Parameters<
    typeof addVersion
  >[1];
}

function storedFile(title: string, version?: number): string {
  const doc = documentRow(title);
  return versionPath(cloud.store, doc, version ?? doc.version)!;
}

/** A change made on the service behind the app's back: a new revision of the same file. */
function changeBehind(title: string) {
  const doc = documentRow(title);
  addVersion(cloud.store, doc, readFileSync(storedFile(title)), Date.now());
}

const pdfText = (file: string) => execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });

/** Page 1 in grey at 72 dpi (one pixel a page unit). */
const render = (file: string) => greyPage(file, 1, 72);

// --- The app's side ----------------------------------------------------------------

async function start(options: { pdf?: string } = {}) {
  requests = [];
  app = await openApp({ lang: 'en', dist, path: '/blank' });
  page = app.page;
  await app.context.exposeFunction(
    'cloudFetch',
    async (req: { url: string; method: string; headers: [string, string][]; body: string | null }) => {
      const url = new URL(req.url);
      const body = req.body ? Buffer.from(req.body, 'base64') : undefined;
      const json = req.headers.some(([k, v]) => k === 'content-type' && v.startsWith('application/json'));
      const record: Recorded = {
        method: req.method,
        path: url.pathname.replace('/api/v1', ''),
        query: url.searchParams,
        body: json && body ? JSON.parse(body.toString('utf8')) : undefined,
      };
      requests.push(record);
      const wait = delayFor(url);
      if (wait) await sleep(wait);
      const res = await fetch(req.url, { method: req.method, headers: req.headers, body });
      const bytes = Buffer.from(await res.arrayBuffer());
      if (res.headers.get('content-type')?.startsWith('application/json') && bytes.length) record.answer = JSON.parse(bytes.toString('utf8'));
      const headers = [...res.headers].filter(([k]) => !['content-length', 'content-encoding', 'transfer-encoding', 'connection', 'keep-alive'].includes(k));
      return { status: res.status, headers, body: bytes.toString('base64') };
    },
  );
  const query = new URLSearchParams({ server: cloud.url, ...(options.pdf ? { pdf: options.pdf } : {}) });
  await page.goto(`${app.url}/?${query}`);
  await page.evaluate(
    async ({ email, password, organization }) => {
      const { AuthStore } = (window as unknown as { stores: { AuthStore: typeof import('@/cloud/AuthStore').AuthStore } }).stores;
      await AuthStore.login(email, password);
      const tenant = AuthStore.get().me!.tenants.find((t) => t.name === organization)!;
      await AuthStore.switchTenant(tenant.id);
    },
    { email: DEMO.users.dana.email, password: DEMO.password, organization: DEMO.organizations[0] },
  );
}

const rows = () => page.locator('[data-documents] .q-doc-title').allTextContents();
const toast = (title: string) => page.locator('.q-toast', { has: page.locator('.q-toast-title', { hasText: title }) });
const stampCount = () => page.evaluate(() => (window as unknown as { stores: { DocumentStore: { get(): { stamps: unknown[] } } } }).stores.DocumentStore.get().stamps.length);
const origin = () =>
  page.evaluate(() => (window as unknown as { stores: { DocumentStore: { get(): { file: { origin: Record<string, unknown> } } } } }).stores.DocumentStore.get().file.origin);

async function openFromList(title: string) {
  await page.locator('[data-documents] .q-doc-row', { hasText: title }).click();
  await page.locator('.pdf-page[data-page="1"] canvas').first().waitFor();
}

/** Clicks page 1 at a point given in page units, scrolled to the middle of the view first. */
async function clickPageAt(x: number, y: number) {
  const scale = await page.evaluate((y) => {
    const scale = (window as unknown as { stores: { ViewStore: { get(): { scale: number } } } }).stores.ViewStore.get().scale;
    const viewer = document.querySelector<HTMLElement>('[data-viewer]')!;
    const el = document.querySelector<HTMLElement>('.pdf-page[data-page="1"]')!;
    viewer.scrollTop = el.offsetTop + y * scale - viewer.clientHeight / 2;
    return scale;
  }, y);
  await sleep(100);
  const b = (await page.locator('.pdf-page[data-page="1"]').boundingBox())!;
  await page.mouse.click(b.x + x * scale, b.y + y * scale);
}

async function openSigningPanel() {
  await page.getByRole('button', { name: 'Sign', exact: true }).click();
  await page.getByRole('menuitem', { name: /Sign it myself/ }).click();
  await page.locator('[data-signing-panel]').waitFor();
}

// --- Flows -------------------------------------------------------------------------

describe('the documents list', () => {
  it('lists newest first with status badges, drops a slow search answer overtaken by a newer one, and reloads at once when cleared', async () => {
    await start();
    await expect.poll(rows).toEqual(['Service agreement', 'Non-disclosure agreement', 'Meeting notes']);
    expect(await page.locator('.q-doc-badge').allTextContents()).toEqual(['In progress', 'Awaiting signature', 'In progress']);
    expect(await page.locator('.q-doc-pdf').count()).toBe(2);

    delayFor = (url) => (url.searchParams.get('q') === 'service' ? 2500 : 0);
    const search = page.getByRole('searchbox', { name: 'Search documents' });
    await search.fill('service');
    await expect.poll(() => requests.some((r) => r.query.get('q') === 'service')).toBe(true);
    await search.fill('  meeting ');
    await expect.poll(rows).toEqual(['Meeting notes']);
    await sleep(3000);
    expect(await rows()).toEqual(['Meeting notes']);
    expect(requests.filter((r) => r.path === '/documents').map((r) => r.query.get('q'))).toEqual([null, 'service', 'meeting']);

    await search.fill('');
    await expect.poll(rows).toHaveLength(3);
    expect(requests.at(-1)!.query.toString()).toBe('');
    await search.fill('nothing like this');
    await expect.poll(() => page.locator('.q-doc-list-empty').textContent()).toBe('No documents found');
  });
});

describe('signing in Quillo', () => {
  it('signs with two organization signatures in sequence, only while no local stamp is placed, and the stored PDF shows the signatures at their places', { timeout: 120_000 }, async () => {
    await start();
    await openFromList('Service agreement');
    await expect.poll(() => page.locator('.q-file-name').textContent()).toBe('Service agreement.pdf');
    await page.locator('.q-cloud-pill').waitFor();
    const before = await origin();
    expect(before).toMatchObject({ kind: 'cloud', signable: true, status: 'draft', revision: documentRow('Service agreement').revision });

    await openSigningPanel();
    const tiles = page.locator('[data-organization-signatures] .q-tile');
    await expect.poll(() => tiles.locator('.q-tile-caption').allTextContents()).toEqual(['Dana Levi · Personal signature', 'Office stamp · Company stamp']);
    await tiles.first().click();
    await clickPageAt(300, 600);
    await tiles.nth(1).click();
    await clickPageAt(150, 700);
    await tiles.first().click();
    await clickPageAt(420, 720);
    await page.getByRole('button', { name: 'Text box' }).click();
    await clickPageAt(500, 400);
    await page.keyboard.type('Approved');
    await expect.poll(stampCount).toBe(4);
    // A local stamp would be missing from the version others sign: no signing in Quillo while one is placed.
    await page.getByText('Quillo signs with organization signatures only. To use your own, save a copy.').waitFor();
    const signButton = page.getByRole('button', { name: 'Sign in Quillo' });
    expect(await signButton.isDisabled()).toBe(true);
    expect(await page.getByRole('button', { name: 'Save a signed copy' }).isEnabled()).toBe(true);
    await page.evaluate(() => {
      const { DocumentStore } = (window as unknown as { stores: { DocumentStore: typeof import('@/document/DocumentStore').DocumentStore } }).stores;
      DocumentStore.removeStamp(DocumentStore.get().stamps.find((s) => s.kind === 'textbox')!.id);
    });
    await expect.poll(stampCount).toBe(3);
    await expect.poll(() => page.getByText('Quillo signs with organization signatures only. To use your own, save a copy.').count()).toBe(0);
    const placed = await page.evaluate(() =>
      (window as unknown as { stores: { DocumentStore: { get(): { stamps: { x: number; y: number; width: number; height: number; assetId?: string }[] } } } }).stores.DocumentStore.get().stamps,
    );

    const original = render(storedFile('Service agreement'));
    await signButton.click();
    await toast('Signed in Quillo').waitFor();

    // One request per asset, the first asset's stamps together, the revision threaded through.
    const signs = requests.filter((r) => r.path.endsWith('/pdf/sign'));
    expect(signs.map((r) => (r.body!.placements as unknown[]).length)).toEqual([2, 1]);
    expect(signs[0].body!.revision).toBe(before.revision);
    expect(signs[1].body!.revision).toBe(signs[0].answer!.revision);
    expect(signs[0].body!.asset_id).toBe(placed[0].assetId);
    const round = (v: number) => Math.round(v * 100) / 100;
    expect(signs[0].body!.placements).toEqual(
      [placed[0], placed[2]].map((s) => ({ page: 1, x: round(s.x), y: round(s.y), width: round(s.width), height: round(s.height) })),
    );

    // The view shows the new revision with the signatures in the page; nothing is left placed and the panel closed.
    await expect.poll(async () => (await origin()).revision).toBe(documentRow('Service agreement').revision);
    expect(await stampCount()).toBe(0);
    await expect.poll(() => page.locator('[data-signing-panel]').count()).toBe(0);
    const signed = render(storedFile('Service agreement'));
    for (const s of placed) expect(darkIn(signed, s)).toBeGreaterThan(darkIn(original, s) + 40);

    // A change on the service meanwhile: the conflict text, and the stamp kept.
    changeBehind('Service agreement');
    await openSigningPanel();
    await tiles.first().click();
    await clickPageAt(300, 150);
    await expect.poll(stampCount).toBe(1);
    await page.getByRole('button', { name: 'Sign in Quillo' }).click();
    await toast("Couldn't sign").locator('.q-toast-body', { hasText: 'The document changed meanwhile — open it again' }).waitFor();
    expect(await stampCount()).toBe(1);
  });

  it('shows the locked answer for a finished document and keeps the stamps', async () => {
    db().prepare("UPDATE documents SET status = 'completed' WHERE title = ?").run('Non-disclosure agreement');
    await start();
    await openFromList('Non-disclosure agreement');
    await openSigningPanel();
    await page.locator('[data-organization-signatures] .q-tile').first().click();
    await clickPageAt(300, 500);
    await page.getByRole('button', { name: 'Sign in Quillo' }).click();
    await toast("Couldn't sign").locator('.q-toast-body', { hasText: 'The document is locked' }).waitFor();
    expect(await stampCount()).toBe(1);
  });
});

describe('uploading and sending', () => {
  it('uploads a local file, sends it unchanged without a second upload, and finds it in the list', async () => {
    await start({ pdf: LOCAL_DOCUMENT });
    await page.locator('.pdf-page[data-page="1"] canvas').first().waitFor();
    await page.getByRole('button', { name: 'Upload to Quillo' }).click();
    await toast('Uploaded to Quillo').locator('.q-toast-body', { hasText: 'he_basic_david' }).waitFor();
    await page.locator('.q-cloud-pill').waitFor();
    const uploaded = await origin();
    expect(uploaded).toMatchObject({ kind: 'cloud', signable: true, tenantId: LAW() });
    expect(readFileSync(storedFile('he_basic_david'))).toEqual(readFileSync(join(dist, LOCAL_DOCUMENT)));

    await page.getByRole('button', { name: 'Sign', exact: true }).click();
    await page.getByRole('menuitem', { name: /Send for others to sign/ }).click();
    await toast('The document is in Quillo — continue in your browser').waitFor();
    const address = `${cloud.url}/documents/${uploaded.documentId}?send=1`;
    expect(await page.evaluate(() => window.opened)).toEqual([address]);
    expect(requests.filter((r) => r.path === '/documents/upload')).toHaveLength(1);
    // The browser holds no session: the page names nothing about the document.
    expect(await (await fetch(address)).text()).toMatch(/Sign in to Quillo(?![^]*he_basic_david)/);

    await page.getByRole('button', { name: 'Close the document' }).click();
    await expect.poll(rows).toContain('he_basic_david');
  });

  it('asks before uploading a new copy of a cloud document with stamps', async () => {
    await start();
    const notes = documentRow('Meeting notes').id;
    await openFromList('Meeting notes');
    expect(await origin()).toMatchObject({ signable: false });
    expect(requests.some((r) => r.path.endsWith('/export.pdf'))).toBe(true);
    await openSigningPanel();
    // Not signable: no organization section, the local save only.
    expect(await page.locator('[data-organization-signatures]').count()).toBe(0);
    await page.getByRole('button', { name: 'Text box' }).click();
    await clickPageAt(400, 300);
    await page.keyboard.type('Seen');
    await page.getByRole('button', { name: 'Sign', exact: true }).click();
    await page.getByRole('button', { name: 'Sign', exact: true }).click();
    await page.getByRole('menuitem', { name: /Send for others to sign/ }).click();
    await page.getByRole('dialog').getByText('Upload a new copy?').waitFor();
    await page.getByRole('button', { name: 'Upload and send' }).click();
    await toast('The document is in Quillo — continue in your browser').waitFor();
    const sent = await origin();
    expect(sent).toMatchObject({ kind: 'cloud', signable: true });
    expect(sent.documentId).not.toBe(notes);
    expect(await page.evaluate(() => window.opened)).toEqual([`${cloud.url}/documents/${sent.documentId}?send=1`]);
    expect(await stampCount()).toBe(0);
  });
});

describe('the document assistant', () => {
  const TITLE = 'Lease agreement';

  beforeAll(async () => {
    const bytes = await makeTextPdf(TITLE, ['The tenant rents the flat on the second floor.', 'Tenant name: ____________________', 'Date: ______________', 'Deposit: ______________']);
    insertDocument(cloud.store, { tenantId: LAW(), title: TITLE, bytes, now: Date.now() - 7 * 86_400_000 });
  });

  async function openAssistant() {
    await start();
    await openFromList(TITLE);
    await page.getByRole('button', { name: 'AI', exact: true }).click();
    await page.locator('[data-assistant-panel]').waitFor();
  }

  const question = () => page.getByRole('textbox', { name: 'Question about the document' });

  it('proposes fills shown on the page, applies an edited one, and undoes it', { timeout: 120_000 }, async () => {
    await openAssistant();
    await page.getByText('Ask about this document — or have it filled in').waitFor();
    await page.evaluate(() => {
      const { DocumentStore } = (window as unknown as { stores: { DocumentStore: typeof import('@/document/DocumentStore').DocumentStore } }).stores;
      DocumentStore.addStamp({ page: 1, kind: 'textbox', x: 300, y: 500, width: 200, height: 22.2, image: '', ratio: 0, text: 'kept', fontSize: 12, dir: 'ltr', autoDir: true, color: '#181c27' });
    });
    await page.getByRole('button', { name: 'Fill in the blanks' }).click();
    await page.getByText('2 blank(s) to fill — check and apply').waitFor();
    expect(await page.locator('.q-assistant-missing').textContent()).toBe('Not known to me: Deposit');
    await expect.poll(() => page.locator('.pdf-page[data-page="1"] .fill-preview').allTextContents()).toEqual(['Dana Levi', expect.stringMatching(/^\d\d\/\d\d\/\d{4}$/)]);

    await page.getByRole('textbox', { name: 'Tenant name [___]' }).fill('Dana Levi-Cohen');
    await expect.poll(() => page.locator('.fill-preview').first().textContent()).toBe('Dana Levi-Cohen');
    await page.getByRole('button', { name: 'Fill in (2)' }).click();
    await toast('Filled in — version 2 created').waitFor();
    await page.getByText('2 blank(s) filled — version 2').waitFor();
    const fill = requests.find((r) => r.path.endsWith('/pdf/fill'))!;
    expect((fill.body!.fills as { text: string }[])[0].text).toBe('Dana Levi-Cohen');
    expect(pdfText(storedFile(TITLE))).toContain('Dana Levi-Cohen');
    // The new version is shown, the placed stamp survives it, and no preview is left.
    await expect.poll(async () => (await origin()).revision).toBe(documentRow(TITLE).revision);
    expect(await stampCount()).toBe(1);
    expect(await page.locator('.fill-preview').count()).toBe(0);

    await page.getByRole('button', { name: 'Undo', exact: true }).click();
    await toast('The fills were undone — the previous version was restored').waitFor();
    await page.getByText('Fills undone').waitFor();
    expect(requests.find((r) => r.path.endsWith('/pdf/restore'))!.body).toEqual({ version: 1 });
    expect(pdfText(storedFile(TITLE))).not.toContain('Dana Levi-Cohen');
    expect(await stampCount()).toBe(1);
  });

  it("shows each of the service's refusals once, inside the conversation", { timeout: 120_000 }, async () => {
    await openAssistant();
    for (const code of Object.keys(ASSISTANT_ERRORS)) {
      setAssistantError(cloud.store, code);
      await question().fill(`What is this? (${code})`);
      await question().press('Enter');
      const entry = page.locator('.q-assistant-entry', { hasText: `(${code})` });
      await entry.locator('.q-assistant-error').waitFor();
      expect(await entry.locator('.q-assistant-error').textContent()).toMatch(
        {
          ai_unavailable: /^No AI model is set up for the organization/,
          ai_budget: /monthly AI budget/,
          no_text: /^This PDF has no text layer \(scanned\)/,
          text_unavailable: /^The server can't read text from PDFs\.$/,
          ai_failed: /^The AI model didn't answer\. Try again in a moment\.Retry$/,
        }[code]!,
      );
    }
    expect(await page.getByRole('button', { name: 'Retry' }).count()).toBe(1);
    setAssistantError(cloud.store, null);

    for (const [reason, text] of [
      ['permission', "You don't have permission to edit the document, so nothing was filled."],
      ['locked', 'The document is locked — sent for signature, signed or decided — so nothing was filled.'],
      ['conflict', 'The document changed meanwhile — open it again and try again.'],
    ]) {
      setFillRefusal(cloud.store, reason);
      await page.getByRole('button', { name: 'Fill in the blanks' }).click();
      await expect.poll(() => page.locator('.q-assistant-refusal').allTextContents()).toContain(text);
    }
    setFillRefusal(cloud.store, null);

    // A stale revision when applying: the conflict text in a toast.
    await page.getByRole('button', { name: "Fill in today's date" }).click();
    await page.getByText('1 blank(s) to fill — check and apply').waitFor();
    changeBehind(TITLE);
    await page.getByRole('button', { name: 'Fill in (1)' }).click();
    await toast("Couldn't apply the fills").locator('.q-toast-body', { hasText: 'The document changed meanwhile — open it again and try again.' }).waitFor();
    expect(await page.getByRole('button', { name: 'Fill in (1)' }).isEnabled()).toBe(true);
  });
});

describe('the sign-in card of a copy built without a server', () => {
  it('says no server is set up rather than blaming the connection, takes the height of its content, and works once pointed at one', async () => {
    const asked: string[] = [];
    app = await openApp({ lang: 'en', dist, path: '/blank' });
    page = app.page;
    // The placeholder name never resolves; the stand-in fails it as the shell would, without asking anyone.
    await app.context.exposeFunction('cloudFetch', async (req: { url: string; method: string; headers: [string, string][]; body: string | null }) => {
      asked.push(req.url);
      if (new URL(req.url).hostname.endsWith('.example')) throw new Error('could not resolve host');
      const res = await fetch(req.url, { method: req.method, headers: req.headers, body: req.body ? Buffer.from(req.body, 'base64') : undefined });
      return { status: res.status, headers: [...res.headers], body: Buffer.from(await res.arrayBuffer()).toString('base64') };
    });
    await page.goto(`${app.url}/`);
    const card = page.locator('.q-login-panel');
    const NOTE = "This copy of Quillo has no server set up. To sign in, enter your organization's server under “Change server”.";
    await expect(card.getByRole('note').textContent()).resolves.toBe(NOTE);
    expect(await card.getByText("Can't reach the Quillo server").count()).toBe(0);

    // The card ends under its last line; the column it stands in goes on.
    const box = (await card.boundingBox())!;
    const column = (await page.locator('.q-start-side').boundingBox())!;
    const last = (await card.locator('.q-login-server').boundingBox())!;
    expect(box.height).toBeLessThan(column.height - 100);
    expect(Math.abs(box.y + box.height - (last.y + last.height) - 24)).toBeLessThanOrEqual(2);

    await card.locator('input[name=email]').fill(DEMO.users.dana.email);
    await card.locator('input[name=password]').fill(DEMO.password);
    await card.getByRole('button', { name: 'Sign in', exact: true }).click();
    await expect.poll(() => card.getByRole('alert').textContent()).toBe(NOTE);

    await card.getByRole('button', { name: 'Change server' }).click();
    await page.getByRole('dialog').locator('input').fill(cloud.url);
    await page.getByRole('button', { name: 'Save' }).click();
    await expect.poll(() => card.getByRole('note').count()).toBe(0);
    await card.getByRole('button', { name: 'Sign in', exact: true }).click();
    await page.locator('[data-cloud="documents"], .q-org').first().waitFor();
    // One attempt at the placeholder, which the stand-in failed; everything after went to the chosen server.
    expect(new URL(asked[0]).hostname).toMatch(/\.example$/);
    expect(asked.slice(1).every((u) => u.startsWith(cloud.url + '/'))).toBe(true);
  });
});
