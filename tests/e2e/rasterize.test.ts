// Canvas routines of the stamp images, run in Chromium's real canvas and fonts.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { openApp, type App } from './harness';
import { buildStampsPage } from './stamps-page/build';

type Raster = typeof import('@/signatures/rasterize') & typeof import('@/document/textBox');
type InkBox = (dataUrl: string) => Promise<{ width: number; height: number; left: number; right: number; top: number; bottom: number }>;

let app: App;
let page: Page;

beforeAll(async () => {
  app = await openApp({ dist: await buildStampsPage(), lang: 'en' });
  page = app.page;
  await page.waitForFunction(() => 'rasterize' in window);
});
afterAll(async () => {
  await app?.close();
});

describe('trimToInk', () => {
  it('counts alpha above 8 as ink and clamps the margin at the canvas edge', async () => {
    const result = await page.evaluate(() => {
      const { trimToInk } = (window as unknown as { rasterize: Raster }).rasterize;
      const withPixel = (x: number, y: number, alpha: number, margin?: number) => {
        const c = document.createElement('canvas');
        c.width = 40;
        c.height = 30;
        const ctx = c.getContext('2d')!;
        const px = ctx.createImageData(1, 1);
        px.data.set([0, 0, 0, alpha]);
        ctx.putImageData(px, x, y);
        const out = trimToInk(c, margin);
        return out && [out.width, out.height];
      };
      const blank = document.createElement('canvas');
      blank.width = 10;
      blank.height = 10;
      return {
        alpha8: withPixel(20, 15, 8),
        alpha9: withPixel(20, 15, 9),
        defaultMargin: withPixel(20, 15, 255),
        corner: withPixel(0, 0, 255, 6),
        farCorner: withPixel(39, 29, 255, 10),
        blank: trimToInk(blank),
      };
    });
    expect(result).toEqual({
      alpha8: null,
      alpha9: [13, 13],
      defaultMargin: [13, 13],
      corner: [7, 7],
      farCorner: [11, 11],
      blank: null,
    });
  });

  it('copies the inked region one to one', async () => {
    const pixels = await page.evaluate(() => {
      const { trimToInk } = (window as unknown as { rasterize: Raster }).rasterize;
      const c = document.createElement('canvas');
      c.width = 20;
      c.height = 20;
      const ctx = c.getContext('2d')!;
      ctx.fillStyle = 'rgb(10, 200, 30)';
      ctx.fillRect(5, 6, 3, 2);
      const out = trimToInk(c, 1)!;
      return { size: [out.width, out.height], data: Array.from(out.getContext('2d')!.getImageData(1, 1, 1, 1).data) };
    });
    expect(pixels).toEqual({ size: [5, 4], data: [10, 200, 30, 255] });
  });
});

describe('cleanSignaturePhoto', () => {
  // A white photograph with dark ink in two opposite corners, so the crop spans
  // the whole processed image.
  const photo = (w: number, h: number) =>
    page.evaluate(
      async ([w, h]) => {
        const { cleanSignaturePhoto } = (window as unknown as { rasterize: Raster }).rasterize;
        const c = document.createElement('canvas');
        c.width = w;
        c.height = h;
        const ctx = c.getContext('2d')!;
        ctx.fillStyle = '#fff';
        ctx.fillRect(0, 0, w, h);
        ctx.fillStyle = '#102040';
        ctx.fillRect(0, 0, 10, 10);
        ctx.fillRect(w - 10, h - 10, 10, 10);
        const result = await cleanSignaturePhoto(c.toDataURL('image/png'));
        if (!result) return null;
        const img = new Image();
        img.src = result.image;
        await img.decode();
        const out = document.createElement('canvas');
        out.width = img.naturalWidth;
        out.height = img.naturalHeight;
        const octx = out.getContext('2d')!;
        octx.drawImage(img, 0, 0);
        const centre = Array.from(octx.getImageData(out.width >> 1, out.height >> 1, 1, 1).data);
        const ink = Array.from(octx.getImageData(2, 2, 1, 1).data);
        return { size: [img.naturalWidth, img.naturalHeight], ratio: result.ratio, centre, ink };
      },
      [w, h],
    );

  it('reduces a large photograph to 1600 px on its longest side', async () => {
    const result = await photo(4000, 3000);
    expect(result?.size).toEqual([1600, 1200]);
    expect(result?.ratio).toBeCloseTo(4 / 3, 6);
    // Paper is transparent, ink keeps its photographed colour.
    expect(result?.centre[3]).toBe(0);
    expect(result?.ink).toEqual([0x10, 0x20, 0x40, 255]);
  });

  it('never enlarges a smaller photograph', async () => {
    expect((await photo(1000, 800))?.size).toEqual([1000, 800]);
  });

  it('gives null for a blank picture and rejects what is not an image', async () => {
    const result = await page.evaluate(async () => {
      const { cleanSignaturePhoto } = (window as unknown as { rasterize: Raster }).rasterize;
      const c = document.createElement('canvas');
      c.width = 50;
      c.height = 50;
      const ctx = c.getContext('2d')!;
      ctx.fillStyle = '#f4f4f4';
      ctx.fillRect(0, 0, 50, 50);
      const blank = await cleanSignaturePhoto(c.toDataURL('image/png'));
      const broken = await cleanSignaturePhoto('data:image/png;base64,AAAA').then(
        () => 'resolved',
        (e: Error) => e.message,
      );
      return { blank, broken };
    });
    expect(result).toEqual({ blank: null, broken: 'image' });
  });
});

describe('trimReceivedSignature', () => {
  it('crops with a margin of 8, and keeps an image without ink as it came', async () => {
    const result = await page.evaluate(async () => {
      const { trimReceivedSignature } = (window as unknown as { rasterize: Raster }).rasterize;
      const c = document.createElement('canvas');
      c.width = 300;
      c.height = 100;
      const empty = c.toDataURL('image/png');
      const ctx = c.getContext('2d')!;
      ctx.fillRect(100, 40, 50, 10);
      const inked = await trimReceivedSignature(c.toDataURL('image/png'));
      const kept = await trimReceivedSignature(empty);
      return { inkedRatio: inked.ratio, keptSame: kept.image === empty, keptRatio: kept.ratio };
    });
    expect(result).toEqual({ inkedRatio: 66 / 26, keptSame: true, keptRatio: 3 });
  });
});

describe('renderTypedSignature', () => {
  it.each([
    ['a Latin name', 'Dana Levi'],
    ['a Hebrew name', 'דנה לוי'],
  ])('draws %s whole, inside the crop margin, in every style', async (_name, text) => {
    const results = await page.evaluate(async (text) => {
      const { renderTypedSignature, signatureFonts, signatureStyleFor } = (window as unknown as { rasterize: Raster }).rasterize;
      const out = [];
      for (const font of signatureFonts) {
        const r = await renderTypedSignature(text, { ...signatureStyleFor(font, text), color: '#1b2b6b' });
        if (!r) {
          out.push(null);
          continue;
        }
        const b = await (window as unknown as { inkBox: InkBox }).inkBox(r.image);
        out.push({ left: b.left, right: b.width - 1 - b.right, top: b.top, bottom: b.height - 1 - b.bottom, ratio: r.ratio });
      }
      return out;
    }, text);
    // The crop margin is ⌈0.06 × 120⌉ = 8; a side with less means the ink
    // reached into the canvas padding (handwriting overhangs its advance), and
    // none at all would mean the drawing was cut off at the canvas edge.
    for (const r of results) {
      expect(r).not.toBeNull();
      expect(r).toMatchObject({ top: 8, bottom: 8 });
      for (const side of [r!.left, r!.right]) {
        expect(side).toBeGreaterThan(0);
        expect(side).toBeLessThanOrEqual(8);
      }
      expect(r!.ratio).toBeGreaterThan(1.5);
    }
  });

  it('gives null for a name of spaces', async () => {
    const r = await page.evaluate(() =>
      (window as unknown as { rasterize: Raster }).rasterize.renderTypedSignature('   ', {
        family: "'Caveat', cursive",
        weight: 500,
        color: '#000',
      }),
    );
    expect(r).toBeNull();
  });
});

describe('rasterizeTextBox', () => {
  const raster = (box: { text: string; width: number; fontSize: number; dir: 'rtl' | 'ltr' }) =>
    page.evaluate(async (box) => {
      const { rasterizeTextBox } = (window as unknown as { rasterize: Raster }).rasterize;
      const r = await rasterizeTextBox({ ...box, color: '#181c27' });
      const b = await (window as unknown as { inkBox: InkBox }).inkBox(r.image);
      return { height: r.height, size: [b.width, b.height], left: b.left, right: b.right };
    }, box);

  it.each([
    ['one line at size 12', 'Hello', 100, 12, [400, 89], 22.25],
    ['an empty text still has one line', '', 100, 12, [400, 89], 22.25],
    ['two explicit lines', 'a\nb', 150.3, 10, [601, 132], 33],
  ] as const)('%s', async (_name, text, width, fontSize, size, height) => {
    const r = await raster({ text, width, fontSize, dir: 'ltr' });
    expect(r.size).toEqual(size);
    expect(r.height).toBe(height);
  });

  it('aligns left-to-right text to the left pad and right-to-left text to the right pad', async () => {
    const ltr = await raster({ text: 'Hi', width: 100, fontSize: 12, dir: 'ltr' });
    const rtl = await raster({ text: 'שלום', width: 100, fontSize: 12, dir: 'rtl' });
    expect(ltr.left).toBeGreaterThanOrEqual(12);
    expect(ltr.left).toBeLessThan(18);
    expect(rtl.right).toBeLessThanOrEqual(400 - 1 - 12);
    expect(rtl.right).toBeGreaterThan(400 - 1 - 18);
  });
});
