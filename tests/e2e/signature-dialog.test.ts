import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { openApp, type App } from './harness';
import { buildSignaturesPage } from './signatures-page/build';
import { inkSimilarity, screenshotInk, stampInk, type Coverage } from '@/signatures/testing/inkMatch';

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

async function open(lang: 'he' | 'en', path = '/?view=dialog', deviceScaleFactor = 1) {
  app = await openApp({ dist, path, lang, deviceScaleFactor });
  page = app.page;
  await page.waitForSelector('[role="dialog"]');
}

const created = () => page.evaluate(() => (window as any).created as { name: string; kind: string; ratio: number }[]);
const saveButton = () => page.getByRole('button', { name: /Save and use|שמירה ושימוש/ });

async function drawLine() {
  const b = (await page.locator('[data-signature-pad]').boundingBox())!;
  await page.mouse.move(b.x + 100, b.y + 100);
  await page.mouse.down();
  await page.mouse.move(b.x + 300, b.y + 120, { steps: 4 });
  await page.mouse.up();
}

/** A PNG made in the page: white paper, with a dark bar when `ink`. */
async function photo(ink: boolean) {
  const b64 = await page.evaluate((ink) => {
    const c = document.createElement('canvas');
    c.width = 300;
    c.height = 120;
    const ctx = c.getContext('2d')!;
    ctx.fillStyle = '#fff';
    ctx.fillRect(0, 0, 300, 120);
    if (ink) {
      ctx.fillStyle = '#112';
      ctx.fillRect(40, 50, 200, 12);
    }
    return c.toDataURL('image/png').split(',')[1];
  }, ink);
  return { name: 'photo.png', mimeType: 'image/png', buffer: Buffer.from(b64, 'base64') };
}

describe('new signature dialog', () => {
  it('saves an unnamed drawing under the kind label of the interface language', async () => {
    await open('en');
    for (const kind of ['Signature', 'Initials', 'Stamp']) {
      await expect.poll(() => saveButton().isDisabled()).toBe(true);
      await drawLine();
      await page.getByRole('tab', { name: kind, exact: true }).click();
      await saveButton().click();
      await page.waitForSelector('[role="dialog"]', { state: 'detached' });
      await page.evaluate(() => (window as any).openDialog());
      await page.waitForSelector('[data-signature-pad]');
    }
    const names = (await created()).map((r) => [r.kind, r.name]);
    expect(names).toEqual([
      ['signature', 'Signature'],
      ['initials', 'Initials'],
      ['stamp', 'Stamp'],
    ]);
    // Newest first in the library, and stored for the next run.
    const stored = await page.evaluate(async () => {
      const lib = (window as any).stores.SignatureLibrary;
      lib.set({ items: [], loaded: false });
      await lib.load();
      return lib.get().items.map((r: { name: string; id: string }) => [r.name, /^sig_[0-9a-f]{12}$/.test(r.id)]);
    });
    expect(stored).toEqual([
      ['Stamp', true],
      ['Initials', true],
      ['Signature', true],
    ]);
  });

  it('keeps Save disabled for a typed name of spaces only, and saves a typed name trimmed', async () => {
    await open('en');
    await page.getByRole('tab', { name: 'Type' }).click();
    const input = page.getByPlaceholder('Your name');
    await input.fill('   ');
    expect(await saveButton().isDisabled()).toBe(true);
    await input.fill('  Dana Levi ');
    await page.getByPlaceholder('Signature').fill('  My sig ');
    await saveButton().click();
    await page.waitForSelector('[role="dialog"]', { state: 'detached' });
    const [record] = await created();
    expect(record.name).toBe('My sig');
    expect(record.ratio).toBeGreaterThan(2);
  });

  it('reports a picture without ink and keeps Save disabled', async () => {
    await open('en');
    await page.getByRole('tab', { name: 'From a picture' }).click();
    await page.locator('input[type="file"]').setInputFiles(await photo(false));
    await expect.poll(() => page.locator('.q-toast').textContent()).toContain('No signature found in the picture');
    expect(await saveButton().isDisabled()).toBe(true);
  });

  it('keeps typed text and picture across tabs but discards the drawing', async () => {
    await open('en');
    await drawLine();
    expect(await saveButton().isEnabled()).toBe(true);
    await page.getByRole('tab', { name: 'Type' }).click();
    await page.getByPlaceholder('Your name').fill('Dana');
    await page.getByRole('tab', { name: 'From a picture' }).click();
    await page.locator('input[type="file"]').setInputFiles(await photo(true));
    await page.waitForSelector('.q-picture-img');
    await page.getByRole('tab', { name: 'Type' }).click();
    expect(await page.getByPlaceholder('Your name').inputValue()).toBe('Dana');
    await page.getByRole('tab', { name: 'From a picture' }).click();
    expect(await page.locator('.q-picture-img').count()).toBe(1);
    expect(await saveButton().isEnabled()).toBe(true);
    await page.getByRole('tab', { name: 'Draw' }).click();
    expect(await saveButton().isDisabled()).toBe(true);
    expect(await page.getByRole('button', { name: 'Undo' }).isDisabled()).toBe(true);
    const blank = await page.evaluate(() => {
      const c = document.querySelector<HTMLCanvasElement>('[data-signature-pad]')!;
      return c.getContext('2d')!.getImageData(0, 0, c.width, c.height).data.every((v, i) => i % 4 !== 3 || v === 0);
    });
    expect(blank).toBe(true);
  });

  it('saves a phone signature at once under the kind label and " from phone"', async () => {
    await open('he');
    await page.getByRole('tab', { name: 'ראשי תיבות' }).click();
    await page.getByRole('tab', { name: 'מהטלפון' }).click();
    expect(await saveButton().count()).toBe(0);
    await page.locator('[data-phone-deliver]').click();
    await page.waitForSelector('[role="dialog"]', { state: 'detached' });
    expect((await created()).map((r) => [r.kind, r.name])).toEqual([['initials', 'ראשי תיבות מהטלפון']]);
    await expect.poll(() => page.locator('.q-toast').textContent()).toContain('החתימה התקבלה מהטלפון');
  });

  it.each([
    ['he', 'מהטלפון', 'בעותק הזה של Quillo לא הוגדר שירות לחתימה מהטלפון — אפשר לצייר את החתימה, להקליד אותה או לבחור תמונה שלה.'],
    ['en', 'From phone', 'This copy of Quillo has no phone-signing service set up — draw the signature, type it or choose a picture of it.'],
  ] as const)('in %s, says a copy built without a capture service has none, and asks nobody', async (lang, tab, text) => {
    await open(lang, '/?view=dialog&phone=live');
    const origin = new URL(page.url()).origin;
    const asked: string[] = [];
    page.on('request', (r) => asked.push(r.url()));
    await page.getByRole('tab', { name: tab }).click();
    await expect.poll(() => page.locator('[data-phase="unavailable"]').textContent()).toBe(text);
    expect(await page.getByRole('button', { name: /New code|קוד חדש/ }).count()).toBe(0);
    expect(asked.filter((u) => !u.startsWith(origin) && !u.startsWith('data:'))).toEqual([]);
  });

  it('leaves a dialog cancelled or reopened during a slow save alone, while the signature is still stored', async () => {
    await open('en');
    // Library writes wait until released, one at a time.
    await page.evaluate(() => {
      const w = window as any;
      const lib = w.stores.SignatureLibrary;
      const add = lib.add.bind(lib);
      lib.add = (entry: unknown) => new Promise((ok) => (w.release = () => ok(add(entry))));
    });
    await drawLine();
    await saveButton().click();
    await page.getByRole('button', { name: 'Cancel' }).click();
    await expect.poll(() => page.locator('[role="dialog"]').count()).toBe(0);
    await page.evaluate(() => (window as any).openDialog());
    await page.waitForSelector('[role="dialog"]');
    // The new session's Save is not held busy by the earlier save.
    await drawLine();
    expect(await saveButton().isEnabled()).toBe(true);
    expect(await saveButton().getAttribute('aria-busy')).not.toBe('true');
    await page.evaluate(() => (window as any).release());
    await expect.poll(() => page.evaluate(() => (window as any).stores.SignatureLibrary.get().items.length)).toBe(1);
    expect(await page.locator('[role="dialog"]').count()).toBe(1);
    expect(await created()).toEqual([]);
  });

  it('warns and shows the save failure when the library cannot be written', async () => {
    await open('en');
    const warnings: string[] = [];
    page.on('console', (m) => m.type() === 'warning' && warnings.push(m.text()));
    // A newer database of the same name cannot be opened at version 1.
    await page.evaluate(
      () =>
        new Promise<void>((ok, fail) => {
          const r = indexedDB.open('quillo', 5);
          r.onsuccess = () => (r.result.close(), ok());
          r.onerror = () => fail(r.error);
        }),
    );
    await drawLine();
    await saveButton().click();
    await expect.poll(() => page.locator('.q-toast').textContent()).toContain("Couldn't save the signature");
    expect(await page.locator('[role="dialog"]').count()).toBe(1);
    expect(await saveButton().isEnabled()).toBe(true);
    expect(warnings.some((w) => w.startsWith('save signature:'))).toBe(true);
    expect(await created()).toEqual([]);

    const state = await page.evaluate(async () => {
      const lib = (window as any).stores.SignatureLibrary;
      await lib.load();
      return lib.get();
    });
    expect(state).toEqual({ items: [], loaded: true });
    expect(warnings.some((w) => w.startsWith('signature library:'))).toBe(true);
  });
});

afterAll(async () => {
  await app?.close();
});

describe('the drawing pad inside the dialog', () => {
  /** The centre of the ink on the on-screen canvas, in the pad's CSS pixels. */
  const inkCentre = () =>
    page.evaluate(() => {
      const c = document.querySelector<HTMLCanvasElement>('[data-signature-pad]')!;
      const data = c.getContext('2d')!.getImageData(0, 0, c.width, c.height).data;
      let l = Infinity, r = -1, t = Infinity, b = -1;
      for (let y = 0; y < c.height; y++)
        for (let x = 0; x < c.width; x++)
          if (data[(y * c.width + x) * 4 + 3] > 128) {
            l = Math.min(l, x); r = Math.max(r, x); t = Math.min(t, y); b = Math.max(b, y);
          }
      const sx = c.clientWidth / c.width;
      const sy = c.clientHeight / c.height;
      return { x: ((l + r + 1) / 2) * sx, y: ((t + b + 1) / 2) * sy, sharp: c.width === Math.round(c.clientWidth * devicePixelRatio) };
    });

  it.each([1, 2])('puts ink under the pointer and keeps a stroke along the edges at device pixel ratio %d', async (dpr) => {
    await open('en', '/?view=dialog', dpr);
    // Measured once the opening animation has settled, or not: the pad must not care.
    await page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished)));
    const b = (await page.locator('[data-signature-pad]').boundingBox())!;
    for (const [x, y] of [[30, 30], [b.width - 30, b.height / 2], [b.width / 2, b.height - 30]]) {
      await page.mouse.click(b.x + x, b.y + y);
      const centre = await inkCentre();
      expect(centre.sharp).toBe(true);
      expect(Math.abs(centre.x - x)).toBeLessThanOrEqual(1);
      expect(Math.abs(centre.y - y)).toBeLessThanOrEqual(1);
      await page.getByRole('button', { name: 'Clear' }).click();
    }
    // Down the right edge and along the bottom, 3 pixels inside.
    await page.mouse.move(b.x + b.width - 3, b.y + 8);
    await page.mouse.down();
    await page.mouse.move(b.x + b.width - 3, b.y + b.height - 3, { steps: 8 });
    await page.mouse.move(b.x + 8, b.y + b.height - 3, { steps: 8 });
    await page.mouse.up();
    await saveButton().click();
    await page.waitForSelector('[role="dialog"]', { state: 'detached' });
    const size = await page.evaluate(async () => {
      const el = new Image();
      el.src = (window as any).created[0].image;
      await el.decode();
      return { width: el.naturalWidth, height: el.naturalHeight };
    });
    // Three times the stroke's extent (it runs 11 pixels short of each side).
    expect(size.width).toBeGreaterThanOrEqual(3 * (b.width - 11));
    expect(size.height).toBeGreaterThanOrEqual(3 * (b.height - 11));
  });
});

describe('typed signature styles', () => {
  /** Every Hebrew letter, the five final forms, geresh and gershayim. */
  const HEBREW_LETTERS = [...Array.from({ length: 27 }, (_, i) => String.fromCharCode(0x5d0 + i)), '\u05f3', '\u05f4'];

  /** Opens the Type tab and types `name`; answers the tiles' first family and what they show. */
  async function typeName(lang: 'he' | 'en', name: string) {
    if (!app) await open(lang);
    await page.getByRole('tab', { name: lang === 'he' ? 'הקלדה' : 'Type' }).click();
    await page.getByPlaceholder(lang === 'he' ? 'השם שלכם' : 'Your name').fill(name);
    await page.evaluate(() => document.fonts.ready);
    return page.$$eval('.q-style span', (spans) =>
      spans.map((s) => {
        const style = getComputedStyle(s);
        return {
          face: style.fontFamily.split(',')[0].replace(/["']/g, '').trim(),
          font: `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`,
          text: s.textContent,
          dir: s.getAttribute('dir'),
        };
      }),
    );
  }

  async function tileInk(index: number): Promise<Coverage> {
    await page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished)));
    // 5 pixels in: clear of the tile's border and its rounded corners.
    return screenshotInk(await page.locator('.q-style').nth(index).screenshot(), 5);
  }

  it('gives every Hebrew letter, final form, geresh and gershayim its own glyph in each Hebrew face', async () => {
    const tiles = await typeName('he', 'צ׳רלי כהן');
    expect(tiles.map((t) => t.face)).toEqual(['Playpen Sans Hebrew', 'Noto Rashi Hebrew', 'Amatic SC']);
    // A letter the face lacks would fall through to Heebo and draw exactly as Heebo alone does.
    const fallbacks = await page.evaluate(
      async ({ tiles, letters }) => {
        const draw = (font: string, ch: string) => {
          const c = document.createElement('canvas');
          c.width = 80;
          c.height = 80;
          const ctx = c.getContext('2d')!;
          ctx.font = font;
          ctx.fillText(ch, 20, 55);
          return ctx.getImageData(0, 0, 80, 80).data.join();
        };
        const out: Record<string, string[]> = {};
        for (const { face, font } of tiles) {
          const weight = font.split(' ')[0];
          const own = `${weight} 40px '${face}', 'Heebo Variable'`;
          await document.fonts.load(own, letters.join(''));
          await document.fonts.load(`${weight} 40px 'Heebo Variable'`, letters.join(''));
          if (!document.fonts.check(own, letters.join(''))) out[face] = ['not loaded'];
          else out[face] = letters.filter((ch) => draw(own, ch) === draw(`${weight} 40px 'Heebo Variable'`, ch));
        }
        return out;
      },
      { tiles, letters: HEBREW_LETTERS },
    );
    expect(fallbacks).toEqual({ 'Playpen Sans Hebrew': [], 'Noto Rashi Hebrew': [], 'Amatic SC': [] });
  });

  it.each([
    ['Hebrew', 'he', 'צ׳רלי כהן', ['Playpen Sans Hebrew', 'Noto Rashi Hebrew', 'Amatic SC'], 'rtl'],
    ['Latin', 'en', 'Dana Levi', ['Caveat', 'Great Vibes', 'Homemade Apple'], 'ltr'],
    // In a left-to-right interface a mixed name still reads right to left, as it is rasterized.
    ['mixed', 'en', 'Dana לוי', ['Playpen Sans Hebrew', 'Noto Rashi Hebrew', 'Amatic SC'], 'rtl'],
  ] as const)('shows a %s name in three clearly different hands and saves exactly what each tile shows', async (_case, lang, name, faces, dir) => {
    const tiles = await typeName(lang, name);
    expect(tiles).toMatchObject(faces.map((face) => ({ face, text: name, dir })));
    const shown = [await tileInk(0), await tileInk(1), await tileInk(2)];
    if (process.env.QUILLO_SHOTS) await page.screenshot({ path: `${process.env.QUILLO_SHOTS}/typed-${_case}.png` });

    const saved: Coverage[] = [];
    for (let i = 0; i < 3; i++) {
      if (i > 0) {
        await page.evaluate(() => (window as any).openDialog());
        await typeName(lang, name);
      }
      await page.locator('.q-style').nth(i).click();
      await saveButton().click();
      await page.waitForSelector('[role="dialog"]', { state: 'detached' });
      const image: string = await page.evaluate((i) => (window as any).created[i].image, i);
      // Rasterized at 120 px, four times the tile's 30.
      saved.push(stampInk(Buffer.from(image.split(',')[1], 'base64'), 4));
    }
    const similarity = shown.map((tile) => saved.map((raster) => inkSimilarity(tile, raster)));
    const between = [inkSimilarity(shown[0], shown[1]), inkSimilarity(shown[0], shown[2]), inkSimilarity(shown[1], shown[2])];
    for (let i = 0; i < 3; i++) {
      expect(similarity[i][i]).toBeGreaterThan(0.7);
      for (let j = 0; j < 3; j++) if (j !== i) expect(similarity[i][j]).toBeLessThan(similarity[i][i] - 0.3);
    }
    for (const s of between) expect(s).toBeLessThan(0.5);
  });
});
