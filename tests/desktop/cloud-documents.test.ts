// An organization's document in the desktop app, through the shell's HTTP
// client and the keyring, against the reference service started here: open
// it from the list, place an organization signature, sign it in Quillo, and
// find the signature in the file the service stored.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DEMO, startDemoCloud } from '../../devservices/cloud/admin';
import type { CloudService } from '../../devservices/cloud/service';
import { darkIn, greyPage } from '../../ui/document/testing/pdfTools';
import { launch } from './driver';

let cloud: CloudService;
let home: string;

beforeAll(async () => {
  home = mkdtempSync(join(tmpdir(), 'quillo-cloud-docs-home-'));
  cloud = await startDemoCloud();
});

afterAll(async () => {
  await cloud?.close();
  if (home) rmSync(home, { recursive: true, force: true });
});

const button = (label: string) => `//button[normalize-space(.)='${label}']`;

interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** Grey ink of page 1 inside `box` (page units), at 72 dpi. */
const inkIn = (file: string, box: Box) => darkIn(greyPage(file, 1, 72), box);

function storedFiles(title: string): string[] {
  const rows = cloud.store.db
    .prepare('SELECT v.file FROM versions v JOIN documents d ON d.id = v.document_id WHERE d.title = ? ORDER BY v.version')
    .all(title) as { file: string }[];
  return rows.map((r) => join(cloud.store.filesDir, r.file));
}

describe('an organization document in the desktop app', () => {
  it('opens from the list, signs in Quillo with an organization signature, and shows the new version', { timeout: 240_000 }, async () => {
    const app = await launch({ keyring: true, home, wait: 30_000 });
    try {
      if ((await app.run<string>('return document.documentElement.lang;')) !== 'en') await app.click("//button[@aria-label='Switch to English']");
      await app.click(button('Change server'));
      await app.type("//div[@role='dialog']//input", cloud.url, { clear: true });
      await app.click(button('Save'));
      await app.type("//input[@name='email']", DEMO.users.dana.email, { clear: true });
      await app.type("//input[@name='password']", DEMO.password, { clear: true });
      await app.click(button('Sign in'));
      await app.click(`//button[@class='q-org' and contains(normalize-space(.), '${DEMO.organizations[0]}')]`);

      await app.click("//*[@data-documents]//button[.//*[normalize-space(.)='Service agreement']]");
      await app.find("//*[contains(@class,'pdf-page') and @data-page='1']//canvas");
      await app.find("//*[contains(@class,'q-cloud-pill')]");
      await app.click("//button[normalize-space(.)='Sign' and @aria-haspopup='menu']");
      await app.click("//button[@role='menuitem' and contains(normalize-space(.), 'Sign it myself')]");
      await app.click("//*[@data-organization-signatures]//button[@title='Dana Levi']");
      await app.click("//*[contains(@class,'pdf-page') and @data-page='1']");
      await app.find('//*[@data-stamp]');
      // Where the stamp sits, in page units (the page is 595.28 units wide).
      const placed = await app.run<Box>(`
        const page = document.querySelector('.pdf-page[data-page="1"]').getBoundingClientRect();
        const stamp = document.querySelector('[data-stamp]').getBoundingClientRect();
        const f = page.width / 595.28;
        return { x: (stamp.left - page.left) / f, y: (stamp.top - page.top) / f, width: stamp.width / f, height: stamp.height / f };`);
      await app.click(button('Sign in Quillo'));
      await app.find("//*[contains(@class,'q-toast-title') and normalize-space(.)='Signed in Quillo']", 60_000);

      // The service stored a second version with the signature where it was placed.
      const files = storedFiles('Service agreement');
      expect(files).toHaveLength(2);
      expect(inkIn(files[1], placed)).toBeGreaterThan(inkIn(files[0], placed) + 100);
      // The view shows it: no stamp is left to place, and the panel closed.
      expect(await app.run<number>("return document.querySelectorAll('[data-stamp]').length;")).toBe(0);
      expect(await app.run<number>("return document.querySelectorAll('[data-signing-panel]').length;")).toBe(0);
    } finally {
      await app.close();
    }
  });
});
