import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { openApp, type App } from './harness';
import { buildSignaturesPage } from './signatures-page/build';

let dist: string;
let app: App;
let page: Page;

beforeAll(async () => {
  dist = await buildSignaturesPage();
  app = await openApp({ dist, path: '/?view=pad', lang: 'en' });
  page = app.page;
});
afterAll(async () => {
  await app?.close();
});

async function reset() {
  await page.reload();
  await page.waitForSelector('[data-signature-pad]');
}

async function box() {
  const b = await page.locator('[data-signature-pad]').boundingBox();
  if (!b) throw new Error('pad not laid out');
  return b;
}

/** Extent of the ink (alpha > 8) on the on-screen canvas, in canvas pixels. */
function screenInk() {
  return page.evaluate(() => {
    const c = document.querySelector<HTMLCanvasElement>('[data-signature-pad]')!;
    const data = c.getContext('2d')!.getImageData(0, 0, c.width, c.height).data;
    let l = Infinity, r = -1, t = Infinity, b = -1;
    for (let y = 0; y < c.height; y++)
      for (let x = 0; x < c.width; x++)
        if (data[(y * c.width + x) * 4 + 3] > 8) {
          l = Math.min(l, x); r = Math.max(r, x); t = Math.min(t, y); b = Math.max(b, y);
        }
    return { width: r < 0 ? 0 : r - l + 1, height: b < 0 ? 0 : b - t + 1, canvas: [c.width, c.height], dpr: devicePixelRatio };
  });
}

/** The pad's export, decoded: its pixel size, or null. */
function exported() {
  return page.evaluate(async () => {
    const img = (window as any).pad.toImage();
    if (!img) return null;
    const el = new Image();
    el.src = img.image;
    await el.decode();
    return { width: el.naturalWidth, height: el.naturalHeight, ratio: img.ratio, png: img.image.startsWith('data:image/png;base64,') };
  });
}

const ink = () => page.evaluate(() => (window as any).ink as boolean[]);

describe('signature pad', () => {
  it('turns a single click into a dot of the stroke width, three times larger in the export', async () => {
    await reset();
    const b = await box();
    await page.mouse.click(b.x + 250, b.y + 100);
    expect(await ink()).toEqual([true]);
    const dot = await screenInk();
    // 2.6 CSS px at the device pixel ratio, give or take one antialiased pixel.
    expect(dot.width).toBeGreaterThanOrEqual(Math.floor(2.6 * dot.dpr));
    expect(dot.width).toBeLessThanOrEqual(Math.ceil(2.6 * dot.dpr) + 1);
    const out = await exported();
    expect(out?.png).toBe(true);
    // 7.8 px of ink plus a margin of 10 on each side.
    expect(out!.width).toBeGreaterThanOrEqual(26);
    expect(out!.width).toBeLessThanOrEqual(29);
    expect(out!.ratio).toBeCloseTo(out!.width / out!.height, 5);
  });

  it('exports at three times the pad size, cropped to the ink plus 10 pixels', async () => {
    await reset();
    const b = await box();
    expect([b.width, b.height]).toEqual([500, 200]);
    // A cross reaching past all four edges (pointer capture keeps the stroke going).
    await page.mouse.move(b.x + 250, b.y + 100);
    await page.mouse.down();
    for (const [x, y] of [[-30, 100], [530, 100], [250, 100], [250, -30], [250, 230]]) {
      await page.mouse.move(b.x + x, b.y + y, { steps: 4 });
    }
    await page.mouse.up();
    expect(await exported()).toMatchObject({ width: 1500, height: 600 });

    await page.evaluate(() => (window as any).pad.clear());
    await page.mouse.move(b.x + 100, b.y + 50);
    await page.mouse.down();
    await page.mouse.move(b.x + 300, b.y + 50, { steps: 4 });
    await page.mouse.up();
    const out = await exported();
    // 600 px of line plus the round caps (7.8) plus 2 × 10 margin.
    expect(out!.width).toBeGreaterThanOrEqual(626);
    expect(out!.width).toBeLessThanOrEqual(630);
    expect(out!.height).toBeGreaterThanOrEqual(26);
    expect(out!.height).toBeLessThanOrEqual(29);
  });

  it('reports no ink after undoing the only stroke or clearing, and exports nothing', async () => {
    await reset();
    const b = await box();
    await page.mouse.click(b.x + 50, b.y + 50);
    await page.mouse.click(b.x + 80, b.y + 50);
    await page.evaluate(() => (window as any).pad.undo());
    expect((await ink()).at(-1)).toBe(true);
    await page.evaluate(() => (window as any).pad.undo());
    expect((await ink()).at(-1)).toBe(false);
    expect(await exported()).toBeNull();
    expect((await screenInk()).width).toBe(0);

    await page.mouse.click(b.x + 50, b.y + 50);
    await page.evaluate(() => (window as any).pad.clear());
    expect((await ink()).at(-1)).toBe(false);
    expect(await exported()).toBeNull();
  });

  it('ignores presses with other buttons than the primary one', async () => {
    await reset();
    const b = await box();
    await page.mouse.move(b.x + 100, b.y + 100);
    await page.mouse.down({ button: 'right' });
    await page.mouse.move(b.x + 200, b.y + 120, { steps: 3 });
    await page.mouse.up({ button: 'right' });
    expect(await ink()).toEqual([]);
    expect((await screenInk()).width).toBe(0);
    expect(await exported()).toBeNull();
  });

  it('keeps drawing with the first pointer while a second one touches the pad', async () => {
    await reset();
    await page.evaluate(() => {
      const c = document.querySelector<HTMLCanvasElement>('[data-signature-pad]')!;
      const r = c.getBoundingClientRect();
      const send = (type: string, pointerId: number, x: number, y: number) =>
        c.dispatchEvent(
          new PointerEvent(type, { pointerId, clientX: r.left + x, clientY: r.top + y, button: type === 'pointermove' ? -1 : 0, bubbles: true, pointerType: 'touch' }),
        );
      send('pointerdown', 1, 50, 50);
      send('pointerdown', 2, 400, 150);
      send('pointermove', 2, 450, 180);
      send('pointerup', 2, 450, 180);
      send('pointermove', 1, 100, 60);
      send('pointerup', 1, 100, 60);
    });
    expect(await ink()).toEqual([true]);
    const out = await exported();
    // One stroke from (50, 50) to (100, 60): 150 × 30 export pixels of line, plus caps and margins.
    expect(out!.width).toBeLessThan(200);
    expect(out!.height).toBeLessThan(70);
  });

  it('recolours every stroke already drawn when the colour changes', async () => {
    await reset();
    const b = await box();
    await page.mouse.move(b.x + 100, b.y + 100);
    await page.mouse.down();
    await page.mouse.move(b.x + 300, b.y + 100, { steps: 4 });
    await page.mouse.up();
    await page.evaluate(() => (window as any).setColor('#ff0000'));
    await page.waitForTimeout(50);
    const pixel = await page.evaluate(() => {
      const c = document.querySelector<HTMLCanvasElement>('[data-signature-pad]')!;
      const d = devicePixelRatio;
      return [...c.getContext('2d')!.getImageData(Math.round(200 * d), Math.round(100 * d), 1, 1).data];
    });
    expect(pixel).toEqual([255, 0, 0, 255]);
    const img = await page.evaluate(() => (window as any).pad.toImage().image as string);
    const centre = await page.evaluate(async (src) => {
      const el = new Image();
      el.src = src;
      await el.decode();
      const c = document.createElement('canvas');
      c.width = el.naturalWidth;
      c.height = el.naturalHeight;
      const ctx = c.getContext('2d')!;
      ctx.drawImage(el, 0, 0);
      return [...ctx.getImageData(c.width >> 1, c.height >> 1, 1, 1).data];
    }, img);
    expect(centre).toEqual([255, 0, 0, 255]);
  });
});
