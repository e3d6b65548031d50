// Signing a document from the signing panel, in the web variant: a new drawn
// signature, placing it on pages, today's date, and the saved signed copy.
import { afterEach, describe, expect, it } from 'vitest';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { darkIn, greyPage, type GreyPicture } from '../../ui/document/testing/pdfTools';
import { CORPUS, openApp, type App } from './harness';

let app: App | undefined;
let page: Page;

afterEach(async () => {
  await app?.close();
  app = undefined;
});

const T = {
  en: { sign: 'Sign', myself: 'Sign it myself', open: 'Open a PDF', today: "Today's date" },
  he: { sign: 'חתימה', myself: 'לחתום בעצמי', open: 'פתיחת קובץ PDF', today: 'תאריך היום' },
};

async function start(lang: 'he' | 'en', file = 'he_multipage_headings.pdf') {
  app = await openApp({ lang });
  page = app.page;
  // The web variant's download path, the one every browser has.
  await page.addInitScript(() => delete (window as { showSaveFilePicker?: unknown }).showSaveFilePicker);
  await page.reload();
  const [chooser] = await Promise.all([
    page.waitForEvent('filechooser'),
    page.getByRole('button', { name: T[lang].open }).first().click(),
  ]);
  await chooser.setFiles(join(CORPUS, file));
  await page.locator('[data-viewer] .pdf-page').first().waitFor();
  await page.getByRole('button', { name: T[lang].sign, exact: true }).click();
  await page.getByRole('menuitem', { name: new RegExp(T[lang].myself) }).or(page.getByText(T[lang].myself)).first().click();
  await page.locator('[data-signing-panel]').waitFor();
}

const pageEl = (n: number) => page.locator(`.pdf-page[data-page="${n}"]`);

/** Clicks a page at a fraction of its size, scrolled to the middle of the view first. */
async function clickPage(n: number, fx: number, fy: number) {
  await page.evaluate(
    ([n, fy]) => {
      const viewer = document.querySelector<HTMLElement>('[data-viewer]')!;
      const el = document.querySelector<HTMLElement>(`.pdf-page[data-page="${n}"]`)!;
      viewer.scrollTop = el.offsetTop + fy * el.offsetHeight - viewer.clientHeight / 2;
    },
    [n, fy],
  );
  await page.waitForTimeout(100);
  const b = (await pageEl(n).boundingBox())!;
  await page.mouse.click(b.x + b.width * fx, b.y + b.height * fy);
}

async function drawSignature() {
  await page.getByRole('button', { name: 'New signature' }).click();
  const b = (await page.locator('[data-signature-pad]').boundingBox())!;
  await page.mouse.move(b.x + 60, b.y + 120);
  await page.mouse.down();
  await page.mouse.move(b.x + 160, b.y + 50, { steps: 6 });
  await page.mouse.move(b.x + 260, b.y + 130, { steps: 6 });
  await page.mouse.move(b.x + 380, b.y + 70, { steps: 6 });
  await page.mouse.up();
  await page.getByRole('button', { name: 'Save and use' }).click();
  await page.waitForSelector('[role="dialog"]', { state: 'detached' });
}

describe('signing a document', () => {
  it('creates, places and toggles a signature, summarizes it and saves a signed copy', async () => {
    await start('en');
    await drawSignature();
    const tile = page.locator('.q-tile[aria-pressed]');
    expect(await tile.getAttribute('aria-pressed')).toBe('true');

    await clickPage(1, 0.3, 0.8);
    await expect.poll(() => pageEl(1).locator('[data-stamp]').count()).toBe(1);
    // Placing disarms; the tile arms again, and a second press disarms it.
    expect(await tile.getAttribute('aria-pressed')).toBe('false');
    await tile.click();
    expect(await tile.getAttribute('aria-pressed')).toBe('true');
    await tile.click();
    expect(await tile.getAttribute('aria-pressed')).toBe('false');
    await clickPage(1, 0.5, 0.5);
    expect(await pageEl(1).locator('[data-stamp]').count()).toBe(1);

    await tile.click();
    await clickPage(1, 0.7, 0.3);
    await tile.click();
    await clickPage(3, 0.5, 0.5);
    await expect.poll(() => page.locator('[data-stamp]').count()).toBe(3);
    expect(await page.locator('[data-summary]').textContent()).toBe('3 placed on 2 pages');

    const save = page.getByRole('button', { name: 'Save signed copy' });
    const [download] = await Promise.all([page.waitForEvent('download'), save.click()]);
    expect(download.suggestedFilename()).toMatch(/\.pdf$/);
    const dir = mkdtempSync(join(tmpdir(), 'quillo-signed-'));
    try {
      const signed = join(dir, 'signed.pdf');
      writeFileSync(signed, readFileSync((await download.path())!));
      const original = join(CORPUS, 'he_multipage_headings.pdf');
      // The signature's ink shows where it was placed: page 3's centre is
      // darker in the signed copy than in the original; page 2 is unchanged.
      const ink = (pdf: string, n: number) => greyPage(pdf, n, 72);
      // The middle of the page: 35–65 % across, 45–55 % down.
      const darkPixels = (picture: GreyPicture) =>
        darkIn(picture, { x: 0.35 * picture.width, y: 0.45 * picture.height, width: 0.3 * picture.width, height: 0.1 * picture.height });
      expect(darkPixels(ink(signed, 3))).toBeGreaterThan(darkPixels(ink(original, 3)) + 100);
      expect(Buffer.from(ink(signed, 2).grey).equals(ink(original, 2).grey)).toBe(true);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });

  it.each([
    ['en', 'ltr', /^\d{2}\/\d{2}\/\d{4}$/],
    ['he', 'rtl', /^\d{2}\.\d{2}\.\d{4}$/],
  ] as const)("places today's date in the %s interface as a %s text box", async (lang, dir, format) => {
    await start(lang, 'he_basic_david.pdf');
    await page.getByRole('button', { name: T[lang].today }).click();
    await clickPage(1, 0.5, 0.3);
    const box = pageEl(1).locator('[data-stamp] textarea');
    await box.waitFor();
    expect(await box.getAttribute('dir')).toBe(dir);
    expect(await box.inputValue()).toMatch(format);
  });
});
