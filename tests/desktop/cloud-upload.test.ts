// A local PDF going up to the organization from the desktop app, through the
// shell's HTTP client, against the reference service started here on
// http://127.0.0.1: the bytes the service stored are the file's own (with
// what was placed burned in, when something was), and sending for signature,
// whose page the shell will not open over http, says so instead of calling
// the upload failed.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DEMO, startDemoCloud } from '../../devservices/cloud/admin';
import { versionPath, type CloudService } from '../../devservices/cloud/service';
import { darkIn, greyPage } from '../../ui/document/testing/pdfTools';
import { button, launch, type Desktop } from './driver';

const CORPUS = resolve(import.meta.dirname, '../../../shared/corpus');

let cloud: CloudService;
let home: string;

beforeAll(async () => {
  home = mkdtempSync(join(tmpdir(), 'quillo-cloud-upload-home-'));
  cloud = await startDemoCloud();
  await signIn();
}, 120_000);

afterAll(async () => {
  await cloud?.close();
  if (home) rmSync(home, { recursive: true, force: true });
});

interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

const sha256 = (bytes: Uint8Array) => createHash('sha256').update(bytes).digest('hex');
const toast = (title: string) => `//*[contains(@class,'q-toast-title') and normalize-space(.)=${JSON.stringify(title)}]`;

/** The stored file of every document the service holds under `title`. */
function storedFiles(title: string): string[] {
  const rows = cloud.store.db.prepare('SELECT id, version FROM documents WHERE title = ?').all(title) as { id: string; version: number }[];
  return rows.map((doc) => versionPath(cloud.store, doc, doc.version)!);
}
const stored = (title: string) => storedFiles(title).map((file) => sha256(readFileSync(file)));

/** Signs in to the organization on the start screen, in English; later launches with this home restore both. */
async function signIn() {
  const app = await launch({ keyring: true, home, wait: 30_000 });
  try {
    if ((await app.run<string>('return document.documentElement.lang;')) !== 'en') await app.click(button('Switch to English'));
    await app.click(button('Change server'));
    await app.type("//div[@role='dialog']//input", cloud.url, { clear: true });
    await app.click(button('Save'));
    await app.type("//input[@name='email']", DEMO.users.dana.email, { clear: true });
    await app.type("//input[@name='password']", DEMO.password, { clear: true });
    await app.click(button('Sign in'));
    await app.click(`//button[@class='q-org' and contains(normalize-space(.), '${DEMO.organizations[0]}')]`);
    await app.find("//*[@data-cloud='documents']");
  } finally {
    await app.close();
  }
}

/** The app with `pdf` open and ready, once the session is back (the upload button shows only then). */
async function openSignedIn(pdf: string): Promise<Desktop> {
  const app = await launch({ keyring: true, home, args: [pdf], wait: 30_000 });
  try {
    await app.find(button('Upload to Quillo'), 90_000);
    return app;
  } catch (e) {
    await app.close();
    throw e;
  }
}

describe('a local PDF going up to Quillo from the desktop app', () => {
  it('uploads the file as it is: the service stores the same bytes, and the document becomes the organization\'s', { timeout: 180_000 }, async () => {
    const pdf = join(CORPUS, 'pdfjs_tracemonkey.pdf');
    const app = await openSignedIn(pdf);
    try {
      await app.click(button('Upload to Quillo'));
      await app.find(toast('Uploaded to Quillo'), 60_000);
      expect(stored('pdfjs_tracemonkey')).toEqual([sha256(readFileSync(pdf))]);
      await app.find("//*[contains(@class,'q-cloud-pill')]");
    } finally {
      await app.close();
    }
  });

  it('uploads the signed bytes when something is placed: the page carries it, and nothing is left to move', { timeout: 180_000 }, async () => {
    const pdf = join(CORPUS, 'he_basic_david.pdf');
    const app = await openSignedIn(pdf);
    try {
      await app.click("//button[normalize-space(.)='Sign' and @aria-haspopup='menu']");
      await app.click("//*[@role='menuitem' and contains(normalize-space(.), 'Sign it myself')]");
      await app.click(button('Text box'));
      await app.click("//*[contains(@class,'pdf-page') and @data-page='1']");
      await app.type('//*[@data-stamp]//textarea', 'Approved by Dana Levi');
      // Where the text box sits, in page units (the page is 595.28 units wide).
      const placed = await app.run<Box>(`
        const page = document.querySelector('.pdf-page[data-page="1"]').getBoundingClientRect();
        const stamp = document.querySelector('[data-stamp]').getBoundingClientRect();
        const f = page.width / 595.28;
        return { x: (stamp.left - page.left) / f, y: (stamp.top - page.top) / f, width: stamp.width / f, height: stamp.height / f };`);
      await app.click(button('Upload to Quillo'));
      await app.find(toast('Uploaded to Quillo'), 60_000);

      const [file] = storedFiles('he_basic_david');
      execFileSync('qpdf', ['--check', file]);
      expect(sha256(readFileSync(file))).not.toBe(sha256(readFileSync(pdf)));
      const ink = (f: string) => darkIn(greyPage(f, 1, 72), placed);
      expect(ink(file)).toBeGreaterThan(ink(pdf) + 40);
      expect(await app.run<number>("return document.querySelectorAll('[data-stamp]').length;")).toBe(0);
    } finally {
      await app.close();
    }
  });

  it('sends for signature: the upload lands, and the send page the shell will not open over http is named as what failed', { timeout: 180_000 }, async () => {
    const pdf = join(CORPUS, 'he_mixed_invoice.pdf');
    const app = await openSignedIn(pdf);
    try {
      await app.click("//button[normalize-space(.)='Sign' and @aria-haspopup='menu']");
      await app.click("//*[@role='menuitem' and contains(normalize-space(.), 'Send for others to sign')]");
      await app.find(toast("The document is in Quillo, but the send page didn't open"), 60_000);
      expect(stored('he_mixed_invoice')).toEqual([sha256(readFileSync(pdf))]);
      const body = await app.run<string>(`return document.querySelector('.q-toast-body').textContent;`);
      expect(body).toMatch(new RegExp(`^Open ${cloud.url}/documents/\\S+\\?send=1 in your browser`));
      expect(await app.run<number>(`return document.querySelectorAll('.q-toast-error').length;`)).toBe(1);
    } finally {
      await app.close();
    }
  });
});
