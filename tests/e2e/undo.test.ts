// Undo and redo of stamp changes in the whole frame in Chromium: each edit made
// with the pointer and the keyboard is undone and redone, and the copy saved
// afterwards (read back with poppler) holds what the page showed.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import type { ArmedItem } from '@/document/types';
import { findBox, greyPage, darkIn, renderPages } from '@/document/testing/pdfTools';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { CORPUS, openApp, type App } from './harness';
import { buildFramePage, FRAME_DOCUMENT } from './frame-page/build';

type Stores = typeof import('@/document/DocumentStore') & typeof import('@/viewer/ViewStore') & typeof import('@/foundation/platform');
declare const stores: { DocumentStore: Stores['DocumentStore']; ViewStore: Stores['ViewStore']; platform: Stores['platform'] };
declare global {
  interface Window {
    savedCopy?: Uint8Array;
  }
}

let app: App;
let page: Page;
let tmp: string;

beforeAll(async () => {
  const dist = await buildFramePage();
  app = await openApp({ dist, path: `/?pdf=${FRAME_DOCUMENT}`, lang: 'en' });
  page = app.page;
  await page.locator('.pdf-page[data-page="1"] canvas').waitFor();
  await page.evaluate(() => {
    stores.platform.saveFile = async (bytes, name) => {
      window.savedCopy = bytes;
      return { name };
    };
  });
  tmp = mkdtempSync(join(tmpdir(), 'quillo-undo-'));
});
afterAll(async () => {
  await app?.close();
  rmSync(tmp, { recursive: true, force: true });
});

interface Shown {
  x: number;
  y: number;
  width: number;
  height: number;
  text: string | null;
}

/** What the overlay shows on page 1, in page units rounded to a tenth. */
const overlay = () =>
  page.evaluate(() => {
    const pageBox = document.querySelector('.pdf-page[data-page="1"]')!.getBoundingClientRect();
    const scale = stores.ViewStore.get().scale;
    const r = (v: number) => Math.round(v * 10) / 10;
    return [...document.querySelectorAll<HTMLElement>('.pdf-page[data-page="1"] [data-stamp]')].map((el) => {
      const b = el.getBoundingClientRect();
      return {
        x: r((b.left - pageBox.left) / scale),
        y: r((b.top - pageBox.top) / scale),
        width: r(b.width / scale),
        height: r(b.height / scale),
        text: el.querySelector('textarea')?.value ?? null,
      };
    });
  });

/** Waits until the file named so is shown with its first page drawn. */
async function shown(name: string | RegExp) {
  await expect
    .poll(() => page.evaluate(() => stores.DocumentStore.get().status === 'ready' && stores.DocumentStore.get().file?.name), { timeout: 30_000 })
    .toMatch(name);
  await page.locator('.pdf-page[data-page="1"] canvas').waitFor();
}

async function at(x: number, y: number) {
  const box = (await page.locator('.pdf-page[data-page="1"]').boundingBox())!;
  const scale = await page.evaluate(() => stores.ViewStore.get().scale);
  return { x: box.x + x * scale, y: box.y + y * scale };
}

async function drag(selector: string, dx: number, dy: number) {
  const b = (await page.locator(selector).first().boundingBox())!;
  const from = { x: b.x + b.width / 2, y: b.y + b.height / 2 };
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(from.x + dx / 2, from.y + dy / 2);
  await page.mouse.move(from.x + dx, from.y + dy);
  await page.mouse.up();
}

async function place(item: Partial<ArmedItem>, x: number, y: number) {
  await page.evaluate((item) => stores.ViewStore.arm(item as ArmedItem), item);
  const p = await at(x, y);
  await page.mouse.click(p.x, p.y);
}

/** A red block with the ratio 4 of a signature. */
const redSignature = () =>
  page.evaluate(() => {
    const c = document.createElement('canvas');
    c.width = 400;
    c.height = 100;
    const ctx = c.getContext('2d')!;
    ctx.fillStyle = '#ff0000';
    ctx.fillRect(0, 0, 400, 100);
    return c.toDataURL('image/png');
  });

const picture = '.pdf-page[data-page="1"] .image-stamp';
const textArea = '.pdf-page[data-page="1"] [data-stamp] textarea';
const button = (name: string) => page.getByRole('button', { name: new RegExp(`^${name}`) });

describe('undo and redo', () => {
  it('takes back and restores every kind of edit, and the saved copy holds what is shown', async () => {
    const image = await redSignature();
    const edits: [string, () => Promise<void>][] = [
      ['place a signature', () => place({ kind: 'signature', image, ratio: 4, label: 'Signature' }, 150, 150)],
      ['move it', () => drag(picture, 60, 40)],
      [
        'resize it',
        async () => {
          await page.locator(picture).click();
          await drag(`${picture} [data-corner="se"]`, 40, 0);
        },
      ],
      [
        'nudge it',
        async () => {
          await page.locator(picture).click();
          for (let i = 0; i < 3; i++) await page.keyboard.press('Shift+ArrowRight');
        },
      ],
      [
        'place a text box and type',
        async () => {
          await place({ kind: 'textbox', image: '', ratio: 0, label: 'Text box', dir: 'ltr' }, 80, 420);
          await page.keyboard.type('Hello');
          await page.keyboard.press('Escape');
        },
      ],
      [
        'edit its text',
        async () => {
          await page.locator(textArea).click();
          await page.keyboard.press('End');
          await page.keyboard.type(' world');
          await page.keyboard.press('Escape');
        },
      ],
      [
        'make its text bigger',
        async () => {
          await page.locator(textArea).click();
          await page.locator('[data-action="bigger"]').click();
          await page.locator('[data-action="bigger"]').click();
          await page.keyboard.press('Escape');
        },
      ],
      [
        'delete the signature',
        async () => {
          await page.locator(picture).click();
          await page.keyboard.press('Delete');
        },
      ],
    ];
    // Undo and redo alternate between the keys and the header's buttons.
    const undos = [() => page.keyboard.press('Control+z'), () => button('Undo').click()];
    const redos = [() => page.keyboard.press('Control+Shift+z'), () => page.keyboard.press('Control+y'), () => button('Redo').click()];

    const states: Shown[][] = [await overlay()];
    for (const [i, [name, edit]] of edits.entries()) {
      const before = states[states.length - 1];
      await edit();
      const after = await overlay();
      expect(after, name).not.toEqual(before);
      await undos[i % undos.length]();
      await expect.poll(overlay, { message: `undo ${name}` }).toEqual(before);
      await redos[i % redos.length]();
      await expect.poll(overlay, { message: `redo ${name}` }).toEqual(after);
      states.push(after);
    }

    // A text edit undone inside the box is the field's own: the stamps stay.
    await page.locator(textArea).click();
    await page.keyboard.press('End');
    await page.keyboard.type('!');
    await page.keyboard.press('Control+z');
    await expect.poll(() => page.locator(textArea).inputValue()).toBe('Hello world');
    expect(await overlay()).toHaveLength(1);
    await page.keyboard.press('Escape');

    // Back to before the deletion, then save.
    await button('Undo').click();
    await expect.poll(overlay).toEqual(states[edits.length - 1]);
    const [signature, box] = states[edits.length - 1];
    expect(box.text).toBe('Hello world');
    await page.keyboard.press('Control+s');
    await shown(/signed/);
    const bytes = new Uint8Array(await page.evaluate(() => [...window.savedCopy!]));

    // The red picture lands where the page showed it (72 dpi: a pixel a unit).
    const [first] = renderPages(bytes, 72);
    const red = findBox(first, (r, g, b) => r > 200 && g < 60 && b < 60)!;
    expect(red.left).toBeCloseTo(signature.x, -0.5);
    expect(red.top).toBeCloseTo(signature.y, -0.5);
    expect(red.right - red.left).toBeCloseTo(signature.width, -0.5);
    expect(red.bottom - red.top).toBeCloseTo(signature.height, -0.5);
    // The text is drawn inside its box, where the original had less ink.
    const savedPath = join(tmp, 'saved.pdf');
    writeFileSync(savedPath, bytes);
    const inBox = { x: box.x, y: box.y, width: box.width, height: box.height };
    expect(darkIn(greyPage(savedPath, 1, 72), inBox)).toBeGreaterThan(darkIn(greyPage(join(CORPUS, FRAME_DOCUMENT), 1, 72), inBox) + 20);

    // The save is undoable too: the original again, the last edit taken back.
    await page.keyboard.press('Control+z');
    await shown(FRAME_DOCUMENT);
    await expect.poll(overlay).toEqual(states[edits.length - 2]);
    await page.keyboard.press('Control+y');
    await shown(/signed/);
    await expect.poll(overlay).toEqual([]);
    await expect(button('Redo').isDisabled()).resolves.toBe(true);
  });
});
