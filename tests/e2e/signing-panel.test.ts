import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { openApp, type App } from './harness';
import { buildSignaturesPage } from './signatures-page/build';

let dist: string;
let app: App | undefined;
let page: Page;

beforeAll(async () => {
  dist = await buildSignaturesPage();
});
afterEach(async () => {
  await app?.close();
  app = undefined;
});
afterAll(async () => {
  await app?.close();
});

async function open(lang: 'he' | 'en') {
  app = await openApp({ dist, path: '/?view=panel', lang });
  page = app.page;
  await page.waitForSelector('[data-signing-panel]');
}

const placing = () => page.evaluate(() => (window as any).stores.ViewStore.get().placing);

async function createDrawnSignature() {
  await page.getByRole('button', { name: 'New signature' }).click();
  const b = (await page.locator('[data-signature-pad]').boundingBox())!;
  await page.mouse.move(b.x + 100, b.y + 100);
  await page.mouse.down();
  await page.mouse.move(b.x + 260, b.y + 80, { steps: 4 });
  await page.mouse.up();
  await page.getByRole('button', { name: 'Save and use' }).click();
  await page.waitForSelector('[role="dialog"]', { state: 'detached' });
}

describe('signing panel', () => {
  it('arms a new signature at once and toggles it from its tile', async () => {
    await open('en');
    await createDrawnSignature();
    const tile = page.locator('.q-tile[aria-pressed]');
    expect(await placing()).toMatchObject({ kind: 'signature', label: 'Signature' });
    expect(await tile.getAttribute('aria-pressed')).toBe('true');
    expect(await page.locator('.q-hint').textContent()).toBe('Click on the page where "Signature" goes. Esc to cancel.');
    await tile.click();
    expect(await placing()).toBeNull();
    expect(await tile.getAttribute('aria-pressed')).toBe('false');
    expect(await page.locator('.q-hint').textContent()).toContain('Choose a signature');
    // The text box arms and never toggles.
    await page.getByRole('button', { name: 'Text box' }).click();
    await page.getByRole('button', { name: 'Text box' }).click();
    expect(await placing()).toMatchObject({ kind: 'textbox', label: 'Text box', dir: 'ltr', image: '', ratio: 0 });
    await tile.click();
    expect(await placing()).toMatchObject({ kind: 'signature' });
  });

  it('summarizes what is placed and clears it without asking', async () => {
    await open('en');
    const summary = page.locator('[data-summary]');
    const save = page.getByRole('button', { name: 'Save signed copy' });
    const setPages = (pages: number[]) =>
      page.evaluate((pages) => {
        const stamps = pages.map((p, i) => ({ id: `stm_${i}`, page: p, kind: 'textbox', x: 0, y: 0, width: 10, height: 10, image: '', ratio: 0 }));
        (window as any).stores.DocumentStore.set({ stamps });
      }, pages);
    for (const [pages, text] of [
      [[], 'Nothing placed yet'],
      [[2], '1 placed on 1 page'],
      [[1, 3, 3], '3 placed on 2 pages'],
    ] as const) {
      await setPages([...pages]);
      expect(await summary.textContent()).toBe(text);
      expect(await save.isDisabled()).toBe(pages.length === 0);
    }
    await page.evaluate(() => (window as any).setLang('he'));
    expect(await summary.textContent()).toBe('3 פריטים ב-2 עמודים');
    await page.getByRole('button', { name: 'ניקוי' }).click();
    expect(await page.evaluate(() => (window as any).stores.DocumentStore.get().stamps.length)).toBe(0);
    expect(await summary.textContent()).toBe('עוד לא הוספתם חתימה');
  });

  it.each([
    ['en', 'ltr', /^\d{2}\/\d{2}\/\d{4}$/],
    ['he', 'rtl', /^\d{2}\.\d{2}\.\d{4}$/],
  ] as const)("arms today's date as a %s text box", async (lang, dir, format) => {
    await open(lang);
    await page.getByRole('button', { name: lang === 'en' ? "Today's date" : 'תאריך היום' }).click();
    const item = await placing();
    expect(item).toMatchObject({ kind: 'textbox', dir, image: '', ratio: 0 });
    expect(item.text).toMatch(format);
    expect(item.label).toBe(item.text);
    expect(item.text.slice(-4)).toBe(String(new Date().getFullYear()));
  });

  it('deletes a saved signature only after confirmation, and disarms it', async () => {
    await open('en');
    await createDrawnSignature();
    expect(await placing()).toMatchObject({ kind: 'signature' });
    const tile = page.locator('.q-tile-wrap');
    await tile.hover();
    await tile.getByRole('button', { name: 'Delete' }).click();
    const dialog = page.getByRole('dialog');
    expect(await dialog.textContent()).toContain('Delete this signature?');
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    expect(await tile.count()).toBe(1);
    await tile.hover();
    await tile.getByRole('button', { name: 'Delete' }).click();
    expect(await placing()).toMatchObject({ kind: 'signature' });
    await page.getByRole('dialog').getByRole('button', { name: 'Delete' }).click();
    await expect.poll(() => tile.count()).toBe(0);
    expect(await placing()).toBeNull();
    const stored = await page.evaluate(async () => {
      const lib = (window as any).stores.SignatureLibrary;
      lib.set({ items: [{ id: 'x' }] });
      await lib.load();
      return lib.get().items.length;
    });
    expect(stored).toBe(0);
  });
});
