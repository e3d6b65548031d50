// Copying a placed stamp to other pages in the whole frame in Chromium, on a
// document of mixed page sizes, rotations and crop boxes; the saved copy is
// read back with poppler.
import { afterAll, describe, expect, it } from 'vitest';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import type { PageSize, Stamp } from '@/document/types';
import { findBox, renderPages } from '@/document/testing/pdfTools';
import { CORPUS, openApp, type App } from './harness';
import { buildFramePage } from './frame-page/build';

type Stores = typeof import('@/document/DocumentStore') & typeof import('@/viewer/ViewStore') & typeof import('@/foundation/platform');
declare const stores: { DocumentStore: Stores['DocumentStore']; ViewStore: Stores['ViewStore']; platform: Stores['platform'] };
declare global {
  interface Window {
    savedCopy?: Uint8Array;
  }
}

// A4, Letter, A3 landscape, 100 × 100, legal-ish, A0, A5; then A4 turned 0, 90,
// 180 and 270 degrees; then two cropped pages turned 90 and 270.
const MIXED = 'mixed_and_turned.pdf';
const PAGES = 13;

let app: App;
let page: Page;
let built: Promise<string> | undefined;

async function start(lang: 'he' | 'en') {
  await app?.close();
  const dist = await (built ??= buildFramePage());
  const parts = ['gen_mixed_sizes.pdf', 'gen_rotate_0_90_180_270.pdf', 'gen_crop_plus_rotate.pdf'].map((f) => join(CORPUS, f));
  execFileSync('qpdf', ['--empty', '--pages', ...parts, '--', join(dist, MIXED)]);
  app = await openApp({ dist, path: `/?pdf=${MIXED}`, lang });
  page = app.page;
  await page.locator('.pdf-page[data-page="1"] canvas').waitFor();
  await page.evaluate(() => {
    stores.platform.saveFile = async (bytes, name) => {
      window.savedCopy = bytes;
      return { name };
    };
  });
}

afterAll(async () => {
  await app?.close();
});

const stamps = () => page.evaluate(() => stores.DocumentStore.get().stamps);
const sizes = () => page.evaluate(() => stores.DocumentStore.whenSizesKnown().then(() => stores.DocumentStore.get().sizes));

/** Adds a stamp on page 1 and selects it by a click, as the user would. */
async function placeOnFirstPage(stamp: Partial<Stamp>) {
  const id = await page.evaluate(
    (stamp) => stores.DocumentStore.addStamp({ page: 1, kind: 'signature', x: 0, y: 0, width: 0, height: 0, image: '', ratio: 0, ...stamp } as Stamp),
    stamp,
  );
  const el = page.locator(`[data-stamp-id="${id}"]`);
  if (stamp.kind === 'textbox') {
    await el.locator('textarea').click();
    await page.evaluate((id) => stores.DocumentStore.select(id), id);
    await page.locator('.textbox-toolbar').waitFor();
  } else {
    await page.evaluate(() => stores.DocumentStore.select(null));
    await el.click();
  }
  return id;
}

const inside = (s: Stamp, size: PageSize) =>
  s.x >= 0 && s.y >= 0 && s.x + s.width <= size.width + 1e-6 && s.y + s.height <= size.height + 1e-6;

describe('copy to pages', () => {
  it('copies a signature to all pages, inside each whatever its size or turn, undone at once and saved where shown', async () => {
    await start('en');
    const image = await page.evaluate(() => {
      const c = document.createElement('canvas');
      c.width = 400;
      c.height = 100;
      const ctx = c.getContext('2d')!;
      ctx.fillStyle = '#ff00ff';
      ctx.fillRect(0, 0, 400, 100);
      return c.toDataURL('image/png');
    });
    // Near the bottom right corner of the A4 first page.
    const id = await placeOnFirstPage({ kind: 'signature', image, ratio: 4, x: 395, y: 770, width: 180, height: 45 });
    await page.locator(`[data-stamp-id="${id}"]`).getByRole('button', { name: 'More actions' }).click();
    await page.getByRole('menuitem', { name: 'Copy to pages…' }).click();
    const dialog = page.getByRole('dialog', { name: 'Copy to pages' });
    const copy = dialog.getByRole('button', { name: 'Copy', exact: true });
    const field = dialog.getByRole('textbox', { name: 'Pages' });

    // Text that names no pages says why and cannot be copied.
    for (const [typed, says] of [
      ['7-2', 'The range 7-2 runs backwards. Did you mean 2-7?'],
      ['40', 'There is no page 40: the document has 13 pages'],
      ['1', "It's already on that page"],
    ]) {
      await field.fill(typed);
      await expect(dialog.getByRole('alert').textContent()).resolves.toBe(says);
      await expect(copy.isDisabled()).resolves.toBe(true);
    }
    await dialog.getByRole('radio', { name: 'All pages' }).check();
    await copy.click();
    await expect.poll(async () => (await stamps()).length).toBe(PAGES);
    await expect(dialog.count()).resolves.toBe(0);

    const known = await sizes();
    const all = await stamps();
    expect(all.map((s) => s.page)).toEqual(Array.from({ length: PAGES }, (_, i) => i + 1));
    for (const s of all) expect(inside(s, known[s.page - 1]), `page ${s.page}`).toBe(true);
    // Each copy is a stamp of its own, and the batch is one step.
    expect(new Set(all.map((s) => s.id)).size).toBe(PAGES);
    await page.keyboard.press('Control+z');
    await expect.poll(async () => (await stamps()).length).toBe(1);
    await page.keyboard.press('Control+Shift+z');
    await expect.poll(async () => (await stamps()).length).toBe(PAGES);

    await page.keyboard.press('Control+s');
    await expect
      .poll(() => page.evaluate(() => stores.DocumentStore.get().status === 'ready' && stores.DocumentStore.get().file?.name), { timeout: 60_000 })
      .toMatch(/signed/);
    const bytes = new Uint8Array(await page.evaluate(() => [...window.savedCopy!]));
    // Poppler's pictures of the visible boxes, a pixel a unit: the whole
    // magenta picture (a colour no page has) on every page, where the copy said.
    const pictures = renderPages(bytes, 72);
    expect(pictures).toHaveLength(PAGES);
    pictures.forEach((picture, i) => {
      const s = all[i];
      const mark = findBox(picture, (r, g, b) => r > 200 && b > 200 && g < 80);
      expect(mark, `page ${i + 1}`).not.toBeNull();
      expect(Math.abs(mark!.left - s.x), `page ${i + 1} left`).toBeLessThanOrEqual(2);
      expect(Math.abs(mark!.top - s.y), `page ${i + 1} top`).toBeLessThanOrEqual(2);
      expect(Math.abs(mark!.right - (s.x + s.width)), `page ${i + 1} right`).toBeLessThanOrEqual(2);
      expect(Math.abs(mark!.bottom - (s.y + s.height)), `page ${i + 1} bottom`).toBeLessThanOrEqual(2);
    });
  }, 180_000);

  it('copies a text box to a range from its toolbar, in Hebrew', async () => {
    await start('he');
    await placeOnFirstPage({ kind: 'textbox', x: 40, y: 40, width: 200, height: 22.2, text: 'שלום', fontSize: 12, dir: 'rtl', color: '#181c27' });
    // Clicked in place: the box's toolbar can be on the move while the other
    // pages' sizes arrive and the column is laid out again.
    await sizes();
    await page.locator('.textbox-toolbar').getByRole('button', { name: 'עוד פעולות' }).dispatchEvent('click');
    await page.getByRole('menuitem', { name: 'העתקה לעמודים…' }).dispatchEvent('click');
    const dialog = page.getByRole('dialog', { name: 'העתקה לעמודים' });
    await dialog.getByRole('textbox', { name: 'עמודים' }).fill(' 3 - 4, 12 ');
    await dialog.getByRole('button', { name: 'העתקה', exact: true }).click();
    await expect.poll(async () => (await stamps()).map((s) => s.page)).toEqual([1, 3, 4, 12]);
    const known = await sizes();
    for (const s of await stamps()) {
      expect(s).toMatchObject({ kind: 'textbox', text: 'שלום', dir: 'rtl' });
      expect(inside(s, known[s.page - 1]), `page ${s.page}`).toBe(true);
    }
    // The 100 × 100 page gets a narrower box with smaller text.
    expect((await stamps())[2]).toMatchObject({ width: 100, fontSize: 6 });
  }, 180_000);
});
