// The whole local signing path with the keyboard alone, in Chromium: open,
// create a signature, place it, move it with the arrow keys, save, with the
// focus visible at every stop.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, describe, expect, it } from 'vitest';
import type { Stamp } from '@/document/types';
import { buildFramePage, FRAME_DOCUMENT } from './frame-page/build';
import { CORPUS, openApp, type App } from './harness';

let app: App | undefined;
let page: Page;
const work = mkdtempSync(join(tmpdir(), 'quillo-keys-'));

afterAll(async () => {
  await app?.close();
  rmSync(work, { recursive: true, force: true });
});

/** Presses Tab (Shift+Tab backwards) until the focus is on an element matching `selector`. */
async function tabTo(selector: string, backwards = false) {
  for (let i = 0; i < 80; i++) {
    await page.keyboard.press(backwards ? 'Shift+Tab' : 'Tab');
    if (await page.evaluate((s) => document.activeElement?.matches(s) ?? false, selector)) {
      expect(await focusShown(), `focus ring on ${selector}`).toBe(true);
      return;
    }
  }
  throw new Error(`Tab never reached ${selector}`);
}

/** Whether the focused element is drawn with a focus indicator. */
const focusShown = () =>
  page.evaluate(() => {
    const el = document.activeElement as HTMLElement | null;
    if (!el || !el.matches(':focus-visible')) return false;
    const style = getComputedStyle(el);
    return (style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0) || style.boxShadow !== 'none';
  });

const stamps = () =>
  page.evaluate(() => (window as unknown as { stores: { DocumentStore: { get(): { stamps: Stamp[] } } } }).stores.DocumentStore.get().stamps);

describe('keyboard only', () => {
  it.each(['en', 'he'] as const)('opens, creates a signature, places, moves and saves it (%s)', { timeout: 120_000 }, async (lang) => {
    await app?.close();
    app = await openApp({ lang, dist: await buildFramePage() });
    page = app.page;
    await page.locator('.q-drop-button').waitFor();

    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.keyboard.press('Control+o')]);
    await chooser.setFiles(join(CORPUS, FRAME_DOCUMENT));
    await page.locator('[data-viewer] .pdf-page canvas').first().waitFor();

    // Sign → Sign it myself.
    await tabTo('.q-toolbar .q-button-primary[aria-haspopup="menu"]');
    await page.keyboard.press('Enter');
    await tabTo('[role="menuitem"]');
    await page.keyboard.press('Enter');
    await page.locator('[data-signing-panel]').waitFor();

    // A typed signature in the dialog.
    await tabTo('[data-signing-panel] .q-tile-new');
    await page.keyboard.press('Enter');
    const dialog = page.getByRole('dialog');
    await dialog.locator('[data-signature-pad]').waitFor();
    await tabTo('[role="dialog"] [role="tab"][aria-selected="true"]');
    // The next tab lies to the left in Hebrew.
    await page.keyboard.press(lang === 'en' ? 'ArrowRight' : 'ArrowLeft');
    expect(await page.evaluate(() => document.activeElement?.getAttribute('data-value'))).toBe('type');
    await tabTo('[role="dialog"] .q-modal-body input');
    await page.keyboard.type('Dana Levi');
    await tabTo('[role="dialog"] .q-modal-footer .q-button-primary');
    await page.keyboard.press('Enter');
    await expect.poll(() => dialog.count()).toBe(0);
    await expect.poll(() => page.evaluate(() => (window as unknown as { stores: { ViewStore: { get(): { placing: unknown } } } }).stores.ViewStore.get().placing !== null)).toBe(true);

    // Back to the document, Enter places it at the page's centre and focuses it.
    await tabTo('[data-viewer]', true);
    expect(await page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe(lang === 'en' ? 'Document' : 'המסמך');
    await page.keyboard.press('Enter');
    await expect.poll(async () => (await stamps()).length).toBe(1);
    const [placed] = await stamps();
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe(
      lang === 'en' ? 'Signature on page 1' : 'חתימה בעמוד 1',
    );
    expect(await focusShown()).toBe(true);

    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('Shift+ArrowDown');
    await expect.poll(async () => (await stamps())[0]).toMatchObject({ x: placed.x + 2, y: placed.y + 10 });

    // The download path, the one every browser has.
    await page.evaluate(() => delete (window as { showSaveFilePicker?: unknown }).showSaveFilePicker);
    const [download] = await Promise.all([page.waitForEvent('download'), page.keyboard.press('Control+s')]);
    const saved = join(work, `${lang}.pdf`);
    await download.saveAs(saved);
    const images = (path: string) =>
      execFileSync('pdfimages', ['-list', path], { encoding: 'utf8' })
        .split('\n')
        .slice(2)
        .filter((row) => /^\s*1\s+\d+\s+image\b/.test(row)).length;
    expect(images(saved)).toBe(images(join(CORPUS, FRAME_DOCUMENT)) + 1);
  });
});

describe('announcements', () => {
  it('toasts land in a polite live region that exists before they do', async () => {
    await app?.close();
    app = await openApp({ lang: 'en', dist: await buildFramePage() });
    page = app.page;
    const region = page.locator('[aria-live="polite"]', { has: page.locator('.q-toast') });
    expect(await page.locator('.q-toasts[aria-live="polite"]').count()).toBe(1);
    // A file that isn't a PDF: the error toast is announced through the region.
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.keyboard.press('Control+o')]);
    await chooser.setFiles({ name: 'notes.pdf', mimeType: 'application/pdf', buffer: Buffer.from('not a pdf') });
    await region.waitFor();
  });
});
