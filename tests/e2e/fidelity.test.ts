// What is saved is what was shown: stamps and text boxes placed in Chromium,
// saved with the real canvas and fonts, rendered back by poppler, and found
// in the picture at the rectangle they had on screen.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { copyFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { CORPUS, openApp, type App } from './harness';
import { makeFormFixture } from '../../ui/document/testing/formFixture';
import { buildSavingPage } from './saving-page/build';
import { unzipSync } from 'fflate';
import { decodePng, findBox, qpdfCheck, renderPages, unzipTest, type Picture } from '../../ui/document/testing/pdfTools';

type SavingApi = typeof import('@/document/saving') &
  typeof import('@/document/exporting') & {
    DocumentStore: typeof import('@/document/DocumentStore').DocumentStore;
    ViewStore: typeof import('@/viewer/ViewStore').ViewStore;
    ToastStore: typeof import('@/foundation/kit').ToastStore;
    platform: typeof import('@/foundation/platform').platform;
    setLang: typeof import('@/foundation/i18n').setLang;
    textBoxStyle: typeof import('@/document/textBox').textBoxStyle;
    editorLines(stamp: import('@/document/types').Stamp, pageSize: { width: number; height: number }): number;
  };
declare global {
  interface Window {
    saving: SavingApi;
  }
}

let app: App;
let page: Page;

beforeAll(async () => {
  const dist = await buildSavingPage();
  writeFileSync(join(dist, 'form.pdf'), await makeFormFixture());
  copyFileSync(join(CORPUS, 'qpdf_form-fields-and-annotations.pdf'), join(dist, 'qpdf_form-fields-and-annotations.pdf'));
  app = await openApp({ dist, lang: 'en', path: '/index.html' });
  page = app.page;
  await page.waitForFunction(() => 'saving' in window);
}, 120_000);
afterAll(async () => {
  await app?.close();
});

interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}
interface Placed {
  sizes: { width: number; height: number }[];
  images: Rect[];
  boxes: (Rect & { editorLines: number; fontSize: number })[];
  signed: string;
}

const TEXT = 'שלום רב, זהו טקסט ארוך שנשבר לכמה שורות בתיבה צרה';

/** Opens `name` in the page, places an image stamp and a text box on every
 *  page at fixed fractions of the page, and builds the signed bytes. */
async function placeAndSign(name: string): Promise<Placed> {
  return page.evaluate(
    async ({ name, text }) => {
      const s = window.saving;
      const bytes = new Uint8Array(await (await fetch(`/${name}`)).arrayBuffer());
      await s.DocumentStore.open({ name, bytes, origin: { kind: 'local' } });
      const { sizes } = s.DocumentStore.get();

      // Magenta with a yellow top-left quadrant: shows place and orientation.
      const c = document.createElement('canvas');
      c.width = 40;
      c.height = 20;
      const ctx = c.getContext('2d')!;
      ctx.fillStyle = '#ff00ff';
      ctx.fillRect(0, 0, 40, 20);
      ctx.fillStyle = '#ffff00';
      ctx.fillRect(0, 0, 20, 10);
      const image = c.toDataURL('image/png');

      await document.fonts.load(`400 12px ${s.textBoxStyle.family}`, text);

      const images = [];
      const boxes = [];
      for (let n = 1; n <= sizes.length; n++) {
        const { width: w, height: h } = sizes[n - 1];
        const rect = { x: 0.1 * w, y: 0.1 * h, width: 0.3 * w, height: 0.1 * h };
        s.DocumentStore.addStamp({ page: n, kind: 'signature', ...rect, image, ratio: rect.width / rect.height });
        images.push(rect);
        // A narrow box, so the text wraps; font size in proportion to the page
        // within the editor's limits of 6 to 72.
        const fontSize = Math.min(72, Math.max(6, Math.round(w / 50)));
        const box = { x: 0.45 * w, y: 0.35 * h, width: Math.min(12 * fontSize, 0.5 * w), height: 2 * fontSize };
        const id = s.DocumentStore.addStamp({
          page: n,
          kind: 'textbox',
          ...box,
          image: '',
          ratio: 0,
          text,
          fontSize,
          dir: 'rtl',
          color: '#00c0c0',
        });
        // Counted by the real editor, as the page shows it at zoom 1.
        const stamp = s.DocumentStore.get().stamps.find((st) => st.id === id)!;
        boxes.push({ ...box, fontSize, editorLines: s.editorLines(stamp, sizes[n - 1]) });
      }
      const signed = await s.buildSignedBytes();
      let binary = '';
      for (const b of signed) binary += String.fromCharCode(b);
      return { sizes, images, boxes, signed: btoa(binary) };
    },
    { name, text: TEXT },
  );
}

type Test = (r: number, g: number, b: number) => boolean;
const magentaOrYellow: Test = (r, g, b) => r > 200 && (b > 200 ? g < 80 : g > 200 && b < 80);
const yellow: Test = (r, g, b) => r > 200 && g > 200 && b < 80;
// Anti-aliased text ink of #00c0c0 on white: red well below green and blue.
const teal: Test = (r, g, b) => g > 100 && b > 100 && Math.abs(g - b) < 40 && r < g - 60;

function expectNear(actual: number, expected: number, tolerance: number, what: string) {
  expect(Math.abs(actual - expected), `${what}: ${actual.toFixed(2)} vs ${expected.toFixed(2)}`).toBeLessThanOrEqual(
    tolerance,
  );
}

/** Rows holding text ink inside `rect`, grouped into lines. */
function inkLines(picture: Picture, scale: number, rect: Rect): { top: number; bottom: number }[] {
  const bands: { top: number; bottom: number }[] = [];
  const x0 = Math.floor(rect.x * scale);
  const x1 = Math.ceil((rect.x + rect.width) * scale);
  const y0 = Math.floor(rect.y * scale);
  const y1 = Math.min(picture.height, Math.ceil((rect.y + rect.height) * scale));
  for (let y = y0; y < y1; y++) {
    let ink = false;
    for (let x = x0; x < x1 && !ink; x++) {
      const i = (y * picture.width + x) * 3;
      ink = teal(picture.rgb[i], picture.rgb[i + 1], picture.rgb[i + 2]);
    }
    if (!ink) continue;
    const last = bands[bands.length - 1];
    if (last && y - last.bottom <= 1) last.bottom = y + 1;
    else bands.push({ top: y, bottom: y + 1 });
  }
  return bands;
}

describe('a saved copy shows every stamp where it was on screen', () => {
  it.each([
    'gen_rotate_0_90_180_270.pdf',
    'gen_boxes_offset_crop.pdf',
    'gen_crop_plus_rotate.pdf',
    'gen_tiny_100pt.pdf',
    'gen_landscape_a4.pdf',
    'qpdf_inherited-rotate.pdf',
    'gen_userunit_10.pdf',
  ])('%s', async (name) => {
    const placed = await placeAndSign(name);
    const signed = new Uint8Array(Buffer.from(placed.signed, 'base64'));
    qpdfCheck(signed);
    const pictures = renderPages(signed, 144);
    expect(pictures).toHaveLength(placed.sizes.length);

    pictures.forEach((picture, i) => {
      const scale = picture.width / placed.sizes[i].width; // pixels per page unit
      const tolerance = 1 + 1 / scale;
      const where = `${name} page ${i + 1}`;

      // The image stamp covers its rectangle, upright.
      const image = placed.images[i];
      const box = findBox(picture, magentaOrYellow)!;
      expect(box, `${where}: image stamp`).not.toBeNull();
      expectNear(box.left / scale, image.x, tolerance, `${where} image left`);
      expectNear(box.top / scale, image.y, tolerance, `${where} image top`);
      expectNear(box.right / scale, image.x + image.width, tolerance, `${where} image right`);
      expectNear(box.bottom / scale, image.y + image.height, tolerance, `${where} image bottom`);
      const mark = findBox(picture, yellow)!;
      expect(mark.right, `${where}: mark at the top-left`).toBeLessThanOrEqual((box.left + box.right) / 2 + 1);
      expect(mark.bottom, `${where}: mark at the top-left`).toBeLessThanOrEqual((box.top + box.bottom) / 2 + 1);

      // The text box: its text right-aligned inside the box's padding, on
      // as many lines as the editor showed.
      const text = placed.boxes[i];
      const lineHeight = text.fontSize * 1.35;
      const area = { ...text, height: text.editorLines * lineHeight + 6 + text.fontSize };
      const ink = findBox(picture, teal)!;
      expect(ink, `${where}: text box`).not.toBeNull();
      expect(ink.left / scale).toBeGreaterThanOrEqual(text.x + 3 - tolerance);
      expectNear(ink.right / scale, text.x + text.width - 3, tolerance + 0.15 * text.fontSize, `${where} text right`);
      expect(ink.top / scale).toBeGreaterThanOrEqual(text.y + 3 - tolerance);
      const lines = inkLines(picture, scale, area);
      expect(text.editorLines, `${where}: the text wraps`).toBeGreaterThan(1);
      expect(lines.length, `${where}: lines`).toBe(text.editorLines);
      expect(ink.bottom / scale).toBeLessThanOrEqual(text.y + 3 + text.editorLines * lineHeight + tolerance);
    });
  });
});

interface Captured {
  name: string;
  mime: string;
  bytes: string;
  toasts: string[];
}

/** Runs an export in the page with the save dialog answered at once. */
async function exportIn(name: string, run: string, options: { stamp?: number; page?: number } = {}): Promise<Captured> {
  return page.evaluate(
    async ({ name, run, options }) => {
      const s = window.saving;
      const bytes = new Uint8Array(await (await fetch(`/${name}`)).arrayBuffer());
      await s.DocumentStore.open({ name, bytes, origin: { kind: 'local', path: `/home/u/${name}` } });
      s.ToastStore.set({ items: [] });
      if (options.stamp) {
        const c = document.createElement('canvas');
        c.width = c.height = 10;
        const ctx = c.getContext('2d')!;
        ctx.fillStyle = '#ff00ff';
        ctx.fillRect(0, 0, 10, 10);
        s.DocumentStore.addStamp({
          page: options.stamp,
          kind: 'signature',
          x: 100,
          y: 200,
          width: 150,
          height: 50,
          image: c.toDataURL('image/png'),
          ratio: 3,
        });
      }
      if (options.page) s.ViewStore.setPage(options.page);
      let captured = { name: '', mime: '', bytes: '' };
      s.platform.saveFile = async (out, suggested, format) => {
        let binary = '';
        for (let i = 0; i < out.length; i += 0x8000) binary += String.fromCharCode(...out.subarray(i, i + 0x8000));
        captured = { name: suggested, mime: format.mime, bytes: btoa(binary) };
        return { name: suggested };
      };
      const [format, which] = run.split(' ') as ['png' | 'jpeg', 'page' | 'all'];
      await s.exportImages(format, which === 'page' ? s.ViewStore.get().page : 'all');
      return { ...captured, toasts: s.ToastStore.get().items.map((t) => `${t.tone}: ${t.title.en} / ${t.body?.en}`) };
    },
    { name, run, options },
  );
}

describe('page image exports', () => {
  it('exports the one page of a one-page document as a JPEG at 200 pixels per inch', async () => {
    const out = await exportIn('gen_tiny_100pt.pdf', 'jpeg all');
    expect([out.name, out.mime]).toEqual(['gen_tiny_100pt - page 1.jpg', 'image/jpeg']);
    const jpeg = Buffer.from(out.bytes, 'base64');
    expect([jpeg[0], jpeg[1]]).toEqual([0xff, 0xd8]);
    // Frame header: height and width of the picture.
    const sof = jpeg.findIndex((b, i) => b === 0xff && (jpeg[i + 1] === 0xc0 || jpeg[i + 1] === 0xc2));
    expect([jpeg.readUInt16BE(sof + 7), jpeg.readUInt16BE(sof + 5)]).toEqual([277, 277]);
    expect(out.toasts).toEqual(['success: Saved / gen_tiny_100pt - page 1.jpg']);
  });

  it('exports the current page with its stamps', async () => {
    const out = await exportIn('gen_rotate_0_90_180_270.pdf', 'png page', { stamp: 2, page: 2 });
    expect(out.name).toBe('gen_rotate_0_90_180_270 - page 2.png');
    const picture = decodePng(new Uint8Array(Buffer.from(out.bytes, 'base64')));
    expect([picture.width, picture.height]).toEqual([2338, 1652]); // 595 × 842 turned by 90°
    const scale = 200 / 72;
    const box = findBox(picture, (r, g, b) => r > 200 && g < 80 && b > 200)!;
    expectNear(box.left / scale, 100, 1, 'left');
    expectNear(box.top / scale, 200, 1, 'top');
    expectNear(box.right / scale, 250, 1, 'right');
    expectNear(box.bottom / scale, 250, 1, 'bottom');
  });

  it('exports all pages as an archive of stored PNGs in page order, stamps included', async () => {
    const out = await exportIn('gen_rotate_0_90_180_270.pdf', 'png all', { stamp: 3 });
    expect([out.name, out.mime]).toEqual(['gen_rotate_0_90_180_270 - images.zip', 'application/zip']);
    const zip = new Uint8Array(Buffer.from(out.bytes, 'base64'));
    expect(unzipTest(zip)).toMatch(/No errors detected/);
    const entries = unzipSync(zip);
    expect(Object.keys(entries)).toEqual([1, 2, 3, 4].map((n) => `gen_rotate_0_90_180_270 - page ${n}.png`));
    const pictures = Object.values(entries).map(decodePng);
    expect(pictures.map((p) => [p.width, p.height])).toEqual([
      [1652, 2338],
      [2338, 1652],
      [1652, 2338],
      [2338, 1652],
    ]);
    const magenta = (p: Picture) => findBox(p, (r, g, b) => r > 200 && g < 80 && b > 200);
    expect(pictures.map((p) => magenta(p) !== null)).toEqual([false, false, true, false]);
    expect(out.toasts).toEqual(['success: Saved / gen_rotate_0_90_180_270 - images.zip']);
  });
});

/** Opens `name`, puts an image stamp in the middle of the first filled text
 *  field and a text box over the first free-text note (when there is one),
 *  and builds the signed bytes. */
async function signOverAnnotations(name: string) {
  return page.evaluate(async (name) => {
    const s = window.saving;
    const bytes = new Uint8Array(await (await fetch(`/${name}`)).arrayBuffer());
    await s.DocumentStore.open({ name, bytes, origin: { kind: 'local' } });
    const pdfPage = await s.DocumentStore.get().pdf!.getPage(1);
    const viewport = pdfPage.getViewport({ scale: 1 });
    const annotations = await pdfPage.getAnnotations();
    const inPage = (r: number[]) => {
      const [x0, y0] = viewport.convertToViewportPoint(r[0], r[1]);
      const [x1, y1] = viewport.convertToViewportPoint(r[2], r[3]);
      return { x: Math.min(x0, x1), y: Math.min(y0, y1), width: Math.abs(x1 - x0), height: Math.abs(y1 - y0) };
    };
    const field = inPage(annotations.find((a) => a.fieldType === 'Tx' && a.fieldValue)!.rect);
    const image = { x: field.x + field.width / 4, y: field.y + field.height / 4, width: field.width / 2, height: field.height / 2 };
    // Large enough that smoothing when drawn stays within a pixel of the edge.
    const c = document.createElement('canvas');
    c.width = c.height = 400;
    const ctx = c.getContext('2d')!;
    ctx.fillStyle = '#ff00ff';
    ctx.fillRect(0, 0, 400, 400);
    s.DocumentStore.addStamp({ page: 1, kind: 'signature', ...image, image: c.toDataURL('image/png'), ratio: 1 });

    const note = annotations.find((a) => a.subtype === 'FreeText');
    let text = null;
    if (note) {
      const box = inPage(note.rect);
      text = { x: box.x + 4, y: box.y + 4, width: box.width - 8, height: 22.2 };
      s.DocumentStore.addStamp({
        page: 1,
        kind: 'textbox',
        ...text,
        image: '',
        ratio: 0,
        text: '16/12/2026',
        fontSize: 12,
        dir: 'ltr',
        color: '#00c0c0',
      });
    }
    const signed = await s.buildSignedBytes();
    let binary = '';
    for (const b of signed) binary += String.fromCharCode(b);
    return { size: s.DocumentStore.get().sizes[0], image, text, signed: btoa(binary) };
  }, name);
}

/** Pixels passing `test` inside `rect` (page units), and all pixels there. */
function inkIn(picture: Picture, scale: number, rect: Rect, test: Test): { count: number; all: number } {
  let count = 0;
  let all = 0;
  for (let y = Math.ceil(rect.y * scale); y < Math.floor((rect.y + rect.height) * scale); y++) {
    for (let x = Math.ceil(rect.x * scale); x < Math.floor((rect.x + rect.width) * scale); x++) {
      const i = (y * picture.width + x) * 3;
      all++;
      if (test(picture.rgb[i], picture.rgb[i + 1], picture.rgb[i + 2])) count++;
    }
  }
  return { count, all };
}

describe('stamps stay above the page’s own fields and annotations', () => {
  it.each(['form.pdf', 'qpdf_form-fields-and-annotations.pdf'])('%s', async (name) => {
    const placed = await signOverAnnotations(name);
    const signed = new Uint8Array(Buffer.from(placed.signed, 'base64'));
    qpdfCheck(signed);
    const [picture] = renderPages(signed, 144);
    const scale = picture.width / placed.size.width;
    const magenta: Test = (r, g, b) => r > 200 && g < 80 && b > 200;
    // The picture fills its box: every pixel inside it, one pixel in from the edges.
    const inner = { x: placed.image.x + 1, y: placed.image.y + 1, width: placed.image.width - 2, height: placed.image.height - 2 };
    const image = inkIn(picture, scale, inner, magenta);
    expect(image.count).toBe(image.all);
    if (placed.text) expect(inkIn(picture, scale, placed.text, teal).count, 'the date over the note').toBeGreaterThan(50);
  });
});
