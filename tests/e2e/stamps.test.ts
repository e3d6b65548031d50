// Placing, moving, resizing and editing stamps on real pages in Chromium.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import type { ArmedItem, PageSize, Stamp } from '@/document/types';
import { resizeRect, type Corner } from '@/viewer/placement';
import { openApp, type App } from './harness';
import { buildStampsPage } from './stamps-page/build';

type Stores = typeof import('@/document/DocumentStore') & typeof import('@/viewer/ViewStore');
type Raster = typeof import('@/signatures/rasterize') & typeof import('@/document/textBox');
declare const stores: { DocumentStore: Stores['DocumentStore']; ViewStore: Stores['ViewStore'] };
declare const rasterize: Raster;

let dist: string;
let app: App;
let page: Page;

beforeAll(async () => {
  dist = await buildStampsPage();
});
afterAll(async () => {
  await app?.close();
});

async function open(pdf: string, lang: 'he' | 'en' = 'en') {
  await app?.close();
  app = await openApp({ dist, path: `/?pdf=${pdf}`, lang });
  page = app.page;
  await page.waitForSelector('.pdf-page[data-page="1"] canvas');
}

const state = () =>
  page.evaluate(() => {
    const d = stores.DocumentStore.get();
    const v = stores.ViewStore.get();
    return { stamps: d.stamps, selectedId: d.selectedId, sizes: d.sizes, placing: v.placing, scale: v.scale };
  });

const only = async (): Promise<Stamp> => {
  const { stamps } = await state();
  expect(stamps).toHaveLength(1);
  return stamps[0];
};

/** Client position of a point given in page units of page `n`. */
async function at(n: number, x: number, y: number) {
  const box = (await page.locator(`.pdf-page[data-page="${n}"]`).boundingBox())!;
  const { scale } = await state();
  return { x: box.x + x * scale, y: box.y + y * scale };
}

async function dragBy(from: { x: number; y: number }, dx: number, dy: number) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(from.x + dx / 2, from.y + dy / 2);
  await page.mouse.move(from.x + dx, from.y + dy);
  await page.mouse.up();
}

async function centre(selector: string) {
  const b = (await page.locator(selector).boundingBox())!;
  return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
}

function arm(item: Partial<ArmedItem>) {
  return page.evaluate((item) => stores.ViewStore.arm(item as ArmedItem), item);
}

/** A picture with ratio 4, as a signature would carry. */
async function armSignature() {
  const image = await page.evaluate(() => {
    const c = document.createElement('canvas');
    c.width = 400;
    c.height = 100;
    const ctx = c.getContext('2d')!;
    ctx.fillStyle = '#1b2b6b';
    ctx.fillRect(10, 40, 380, 20);
    return c.toDataURL('image/png');
  });
  await arm({ kind: 'signature', image, ratio: 4, label: 'Signature' });
}

/** Fields of a stamp, numbers compared to a thousandth of a unit (pointer
 *  positions arrive as fractional CSS pixels). */
function expectStamp(stamp: Stamp, expected: Partial<Stamp>) {
  for (const [key, value] of Object.entries(expected)) {
    const got = stamp[key as keyof Stamp];
    if (typeof value === 'number') expect(got, key).toBeCloseTo(value, 3);
    else expect(got, key).toEqual(value);
  }
}

const selectedTextArea = '[data-stamp][data-selected] textarea';

describe('image stamps', () => {
  beforeAll(() => open('sample.pdf'));
  beforeEach(() => page.evaluate(() => stores.DocumentStore.clearStamps()));

  it('places one picture centred on the click, with a preview while placing', async () => {
    await armSignature();
    const click = await at(1, 300, 200);
    await page.mouse.move(click.x, click.y);
    await expect.poll(() => page.locator('.stamp-preview--image').count()).toBe(1);
    expect(await page.locator('.stamp-preview--image').evaluate((el) => getComputedStyle(el).opacity)).toBe('0.6');

    // Other buttons place nothing.
    await page.mouse.click(click.x, click.y, { button: 'right' });
    expect((await state()).stamps).toHaveLength(0);

    await page.mouse.click(click.x, click.y);
    const s = await state();
    expect(s.stamps).toHaveLength(1);
    expectStamp(s.stamps[0], { page: 1, kind: 'signature', x: 215, y: 178.75, width: 170, height: 42.5, ratio: 4 });
    expect(s.selectedId).toBe(s.stamps[0].id);
    expect(s.placing).toBeNull();
    expect(await page.locator('.stamp-preview').count()).toBe(0);

    // Drawn where its page units say, at the zoom in effect.
    const box = (await page.locator('[data-stamp]').boundingBox())!;
    const origin = await at(1, 215, 178.75);
    expect(box.x).toBeCloseTo(origin.x, 0);
    expect(box.y).toBeCloseTo(origin.y, 0);
    expect(box.width).toBeCloseTo(170 * s.scale, 0);
  });

  it('moves with the pointer and resizes from every corner with the ratio locked', async () => {
    await armSignature();
    const click = await at(1, 300, 200);
    await page.mouse.click(click.x, click.y);
    const { scale, sizes } = await state();

    await dragBy(await centre('[data-stamp]'), 40 * scale, 30 * scale);
    expectStamp(await only(), { x: 255, y: 208.75, width: 170, height: 42.5 });

    const pulls: [Corner, number, number][] = [
      ['nw', -30, 5],
      ['ne', 20, -40],
      ['sw', 10, 10],
      ['se', -60, -5],
    ];
    for (const [corner, ux, uy] of pulls) {
      const start = await only();
      const px = Math.round(ux * scale);
      const py = Math.round(uy * scale);
      await dragBy(await centre(`[data-stamp] [data-corner="${corner}"]`), px, py);
      const expected = resizeRect(start, corner, px / scale, py / scale, 4, sizes[0]);
      const got = await only();
      for (const key of ['x', 'y', 'width', 'height'] as const) expect(got[key]).toBeCloseTo(expected[key], 4);
      expect(got.width / got.height).toBeCloseTo(4, 6);
    }

    // Far beyond the left and top edges: the stamp stops at the page corner.
    await dragBy(await centre('[data-stamp]'), -2000, -2000);
    expectStamp(await only(), { x: 0, y: 0 });
  });

  it('removes the selected stamp with its button and with Delete', async () => {
    await armSignature();
    const click = await at(1, 300, 200);
    await page.mouse.click(click.x, click.y);
    const remove = page.locator('.stamp-remove');
    expect(await remove.getAttribute('title')).toBe('Remove (Delete)');
    expect(await remove.getAttribute('aria-label')).toBe('Remove');
    await remove.click();
    expect((await state()).stamps).toHaveLength(0);

    await armSignature();
    await page.mouse.click(click.x, click.y);
    await page.keyboard.press('Delete');
    expect((await state()).stamps).toHaveLength(0);
  });

  it('places over an existing stamp instead of selecting it', async () => {
    await armSignature();
    const click = await at(1, 300, 200);
    await page.mouse.click(click.x, click.y);
    await armSignature();
    await page.mouse.click(click.x + 5, click.y + 5);
    const s = await state();
    expect(s.stamps).toHaveLength(2);
    expect(s.selectedId).toBe(s.stamps[1].id);
  });
});

describe('text boxes', () => {
  beforeAll(() => open('sample.pdf'));
  beforeEach(() => page.evaluate(() => stores.DocumentStore.clearStamps()));

  async function placeTextBox(item: Partial<ArmedItem>, x = 300, y = 200) {
    await arm({ kind: 'textbox', image: '', ratio: 0, label: 'Text', ...item });
    const click = await at(1, x, y);
    await page.mouse.click(click.x, click.y);
  }
  const focusedTag = () => page.evaluate(() => document.activeElement?.tagName);

  it('starts at the click, focused, and detects its direction from the first letter', async () => {
    await placeTextBox({ dir: 'rtl' });
    const created = await only();
    expectStamp(created, { x: 100, width: 200, fontSize: 12, dir: 'rtl', autoDir: true, text: '' });
    expect(created.y).toBeCloseTo(200 - 11.1, 3);
    expect(await focusedTag()).toBe('TEXTAREA');

    await page.keyboard.type('Hello');
    expectStamp(await only(), { text: 'Hello', dir: 'ltr' });
    await page.keyboard.type(' שלום');
    expectStamp(await only(), { text: 'Hello שלום', dir: 'ltr' });
    expect(await page.locator(selectedTextArea).getAttribute('dir')).toBe('ltr');
  });

  it('keeps right to left while digits come first', async () => {
    await placeTextBox({ dir: 'rtl' });
    await page.keyboard.type('123 ');
    expectStamp(await only(), { dir: 'rtl' });
    await page.keyboard.type('שלום');
    expectStamp(await only(), { dir: 'rtl' });
  });

  it('keeps the direction of a box created with text', async () => {
    await placeTextBox({ dir: 'ltr', text: '16/12/2026' });
    expectStamp(await only(), { autoDir: false });
    await page.keyboard.press('End');
    await page.keyboard.type(' שלום');
    expectStamp(await only(), { dir: 'ltr', text: '16/12/2026 שלום' });
  });

  it('takes the direction gesture and the direction button, then stops detecting', async () => {
    await placeTextBox({ dir: 'ltr' });
    await page.keyboard.down('Control');
    await page.keyboard.down('ShiftRight');
    await page.keyboard.up('ShiftRight');
    await page.keyboard.up('Control');
    expectStamp(await only(), { dir: 'rtl', autoDir: false });
    await page.keyboard.type('abc');
    expectStamp(await only(), { dir: 'rtl', text: 'abc' });

    const button = page.locator('.textbox-toolbar [data-action="direction"]');
    expect(await button.textContent()).toBe('RTL');
    await button.click();
    expectStamp(await only(), { dir: 'ltr', autoDir: false });
    expect(await button.textContent()).toBe('LTR');
    expect(await focusedTag()).toBe('TEXTAREA');
  });

  it('changes the font size within 6..72 and its height follows the content', async () => {
    await placeTextBox({ dir: 'ltr' });
    await page.keyboard.type('Size');
    expect((await only()).height).toBeCloseTo(22.2, 0);

    const bigger = page.locator('.textbox-toolbar [data-action="bigger"]');
    const smaller = page.locator('.textbox-toolbar [data-action="smaller"]');
    await bigger.click();
    await bigger.click();
    let s = await only();
    expect(s.fontSize).toBe(14);
    expect(Math.abs(s.height - (14 * 1.35 + 6))).toBeLessThanOrEqual(0.5);
    expect(await page.locator('[data-role="font-size"]').textContent()).toBe('14');
    expect(await focusedTag()).toBe('TEXTAREA');

    const before = s.height;
    await page.keyboard.press('Enter');
    await page.keyboard.type('x');
    s = await only();
    expect(Math.abs(s.height - before - 14 * 1.35)).toBeLessThanOrEqual(1);

    for (const [size, button, expected] of [
      [72, bigger, 72],
      [6, smaller, 6],
    ] as const) {
      await page.evaluate(([id, size]) => stores.DocumentStore.updateStamp(id, { fontSize: size }), [s.id, size] as const);
      await button.click();
      expect((await only()).fontSize).toBe(expected);
    }
  });

  it('grows upwards at the bottom of the page so every line stays on it', async () => {
    const { sizes } = await state();
    await placeTextBox({ dir: 'ltr' });
    const placed = await only();
    // Down to the bottom edge (the click itself would land off screen).
    await page.evaluate(([id, y]) => stores.DocumentStore.updateStamp(id, { y }), [placed.id, sizes[0].height - placed.height] as const);
    for (const line of ['one', 'two', 'three', 'four']) {
      await page.keyboard.type(line);
      await page.keyboard.press('Enter');
    }
    const s = await only();
    expect(s.text).toBe('one\ntwo\nthree\nfour\n');
    expect(s.height).toBeGreaterThan(5 * 12 * 1.35);
    expect(s.y + s.height).toBeLessThanOrEqual(sizes[0].height + 0.01);
    // Typing scrolled the view down; the next tests click near the top.
    await page.locator('.pdf-page[data-page="1"]').evaluate((el) => el.scrollIntoView({ block: 'start' }));
  });

  it('changes its width from both handles within 40 units and the page', async () => {
    await placeTextBox({ dir: 'ltr' }, 300, 200);
    await page.keyboard.type('Width');
    const { scale, sizes } = await state();
    await dragBy(await centre('.textbox-width-handle[data-edge="end"]'), 50 * scale, 0);
    expectStamp(await only(), { x: 300, width: 250 });

    await dragBy(await centre('.textbox-width-handle[data-edge="end"]'), 2000, 0);
    expectStamp(await only(), { x: 300, width: sizes[0].width - 300 });

    const right = sizes[0].width;
    await dragBy(await centre('.textbox-width-handle[data-edge="start"]'), 1000 * scale, 0);
    const s = await only();
    expect(s.width).toBe(40);
    expect(s.x + s.width).toBeCloseTo(right, 6);
  });

  it('moves by its drag button and stays inside the page', async () => {
    await placeTextBox({ dir: 'ltr' }, 300, 200);
    await page.keyboard.type('Move');
    const { scale } = await state();
    await dragBy(await centre('.textbox-toolbar [data-action="drag"]'), 20 * scale, 10 * scale);
    const s = await only();
    expect(s.x).toBeCloseTo(320, 4);
    expect(s.y).toBeCloseTo(200 - 11.1 + 10, 4);
    await dragBy(await centre('.textbox-toolbar [data-action="drag"]'), 0, -5000);
    expect((await only()).y).toBe(0);
    expect(await focusedTag()).toBe('TEXTAREA');
  });

  it('removes a blank box when it loses focus, and on Escape', async () => {
    await placeTextBox({ dir: 'rtl' });
    await page.keyboard.type('   ');
    const away = await at(1, 300, 500);
    await page.mouse.click(away.x, away.y);
    expect((await state()).stamps).toHaveLength(0);

    await placeTextBox({ dir: 'rtl' });
    await page.keyboard.press('Escape');
    expect((await state()).stamps).toHaveLength(0);

    // Escape in a box with text keeps it and only clears the selection.
    await placeTextBox({ dir: 'rtl' });
    await page.keyboard.type('שלום');
    await page.keyboard.press('Escape');
    const s = await state();
    expect(s.stamps).toHaveLength(1);
    expect(s.selectedId).toBeNull();
    expect(await focusedTag()).not.toBe('TEXTAREA');
  });

  // Words joined by a hyphen, a maqaf, an en dash or "?" are where the
  // engines' line breaking differs; the saved lines must be the editor's.
  const JOINED = [
    ['words', 'The quick brown fox jumps over the lazy dog. שלום לכולם, זהו ניסיון של עטיפת שורות ארוכה.'],
    ['Hebrew with hyphens', 'נסענו מתל-אביב לבאר-שבע ומשם לקרית-שמונה ולראשון-לציון בלילה'],
    ['Hebrew with maqaf', 'בית־הספר של בני־ברק ושל כפר־סבא ושל ראש־העין נפתח היום'],
    ['Latin with hyphens and en dashes', 'Counter-signature of the well-known parties, pages 10–20 and 30–40, Tel-Aviv–Jaffa'],
    ['question marks', 'מה?למה?איך?מתי? what?why?how?when? ועוד?שאלה'],
    ['a compound wider than the box', 'Counter-signature-of-the-undersigned-parties-and-their-witnesses'],
    ['no-break spaces', 'one\u00A0two\u00A0three\u00A0four\u00A0five\u00A0six\u00A0seven\u00A0eight'],
    ['blank lines', 'first\n\nthird line\n'],
  ] as const;

  it.each(JOINED)('saves %s with the lines the editor shows, at several widths', async (_what, text) => {
    await placeTextBox({ dir: 'ltr' }, 100, 300);
    await page.keyboard.insertText(text);
    const id = (await only()).id;
    for (const width of [70, 95, 120, 150, 200]) {
      await page.evaluate(({ id, width }) => stores.DocumentStore.updateStamp(id, { width }), { id, width });
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      const s = await only();
      expect(s.text).toBe(text);
      const editorLines = Math.round((s.height - 6) / (s.fontSize! * 1.35));
      const raster = await page.evaluate(
        (s) =>
          rasterize.rasterizeTextBox({ text: s.text!, width: s.width, fontSize: s.fontSize!, dir: s.dir!, color: s.color! }),
        s,
      );
      expect(raster.lines.length, `${width}: ${raster.lines.join(' | ')}`).toBe(editorLines);
      expect(Math.abs(raster.height - s.height)).toBeLessThanOrEqual(0.5);
      // Every character is drawn once, in order; only hanging spaces go.
      expect(raster.lines.join('').replace(/\s/g, '')).toBe(text.replace(/\s/g, ''));
    }
  });

  it('turns a pasted tab into the space the saved image draws', async () => {
    await placeTextBox({ dir: 'ltr' });
    await page.keyboard.insertText('Name:\tJohn');
    expect((await only()).text).toBe('Name: John');
    expect(await page.locator('.textbox-stamp textarea').inputValue()).toBe('Name: John');
  });
});

describe('a page rotated by 90°', () => {
  beforeAll(() => open('gen_rotate_0_90_180_270.pdf'));
  beforeEach(() => page.evaluate(() => stores.DocumentStore.clearStamps()));

  async function showPage(n: number, zoom: number) {
    await page.evaluate(
      ([n, zoom]) => {
        stores.ViewStore.setZoom(zoom);
        stores.ViewStore.go(n);
      },
      [n, zoom],
    );
    await page.waitForSelector(`.pdf-page[data-page="${n}"] canvas`);
    await page.waitForFunction((zoom) => stores.ViewStore.get().scale === zoom, zoom);
  }

  it('places, moves and resizes in the page as displayed', async () => {
    await showPage(2, 0.75);
    const { sizes } = await state();
    const size: PageSize = sizes[1];
    expect(size.width).toBeGreaterThan(size.height);

    await armSignature();
    const click = await at(2, size.width - 10, size.height / 2);
    await page.mouse.click(click.x, click.y);
    const placed = await only();
    expectStamp(placed, { page: 2, x: size.width - 170, width: 170 });

    const box = (await page.locator('[data-stamp]').boundingBox())!;
    const origin = await at(2, placed.x, placed.y);
    expect(box.x).toBeCloseTo(origin.x, 0);
    expect(box.y).toBeCloseTo(origin.y, 0);
    expect(box.width).toBeCloseTo(170 * 0.75, 0);

    // Pulled down and out: the right edge is already on the page edge, so the
    // box cannot grow, and it stays on its own page when dragged below it.
    await dragBy(await centre('[data-stamp] [data-corner="se"]'), 300, 300);
    expectStamp(await only(), { x: size.width - 170, width: 170 });
    await dragBy(await centre('[data-stamp]'), -100, 5000);
    const moved = await only();
    expect(moved.page).toBe(2);
    expect(moved.y).toBeCloseTo(size.height - moved.height, 6);
  });

  it('starts a left-to-right text box at the click and keeps it on the page', async () => {
    await showPage(2, 1.25);
    const { sizes } = await state();
    await arm({ kind: 'textbox', image: '', ratio: 0, label: 'Text', dir: 'ltr' });
    const click = await at(2, sizes[1].width - 50, 100);
    await page.mouse.click(click.x, click.y);
    expectStamp(await only(), { page: 2, x: sizes[1].width - 200, width: 200 });
    await page.keyboard.type('Rotated');
    const textarea = (await page.locator(selectedTextArea).boundingBox())!;
    const origin = await at(2, sizes[1].width - 200, (await only()).y);
    expect(textarea.x).toBeCloseTo(origin.x, 0);
    expect(textarea.y).toBeCloseTo(origin.y, 0);
    expect(textarea.width).toBeCloseTo(200 * 1.25, 0);

    // The start handle stops at the displayed page's left edge, the right edge staying put.
    await dragBy(await centre('.textbox-width-handle[data-edge="start"]'), -5000, 0);
    expectStamp(await only(), { x: 0, width: sizes[1].width });
  });
});

describe('pages whose sizes arrive after the first page is shown', () => {
  it('keep the page under a resting pointer in place, across and down, so a click there lands on its target', async () => {
    await app?.close();
    app = await openApp({ dist, path: '/', lang: 'en' });
    page = app.page;
    await page.waitForFunction(() => 'stores' in window);
    await page.evaluate(() => stores.ViewStore.setZoom(2));
    // The pointer rests where page 1 will be (A4 at 200 %), before the column exists.
    const pointer = { x: 640, y: 300 };
    await page.mouse.move(pointer.x, pointer.y);
    // Page 1's place and the column's width in every frame from the first
    // that shows page 1 to the first laid out with every real size (page 6
    // is A0, four times as wide as page 1).
    const frames = await page.evaluate(async () => {
      const seen: { x: number; y: number; width: number }[] = [];
      let final = Infinity;
      let settled!: () => void;
      const done = new Promise<void>((resolve) => (settled = resolve));
      const record = () => {
        const shown = document.querySelector('.pdf-page[data-page="1"]');
        const content = document.querySelector<HTMLElement>('.document-viewer-content');
        if (shown && content) {
          const box = shown.getBoundingClientRect();
          seen.push({ x: box.x, y: box.y, width: content.offsetWidth });
          if (content.offsetWidth === final) return settled();
        }
        requestAnimationFrame(record);
      };
      requestAnimationFrame(record);
      const bytes = new Uint8Array(await (await fetch('/gen_mixed_sizes.pdf')).arrayBuffer());
      // Resolves once every page's size is in the store.
      await stores.DocumentStore.open({ name: 'gen_mixed_sizes.pdf', bytes, origin: { kind: 'local' } });
      const { sizes } = stores.DocumentStore.get();
      const viewer = document.querySelector<HTMLElement>('[data-viewer]')!;
      final = Math.max(viewer.clientWidth, Math.max(...sizes.map((s) => s.width)) * 2 + 56);
      await done;
      return seen;
    });
    expect(frames[0].width).toBeLessThan(frames.at(-1)!.width);
    for (const frame of frames) expect({ x: frame.x, y: frame.y }).toEqual({ x: frames[0].x, y: frames[0].y });

    await armSignature();
    await page.mouse.click(pointer.x, pointer.y);
    const stamp = await only();
    expect(stamp.page).toBe(1);
    expect(stamp.x + stamp.width / 2).toBeCloseTo((pointer.x - frames[0].x) / 2, 3);
    expect(stamp.y + stamp.height / 2).toBeCloseTo((pointer.y - frames[0].y) / 2, 3);
  });
});

describe('look', () => {
  it.each(['en', 'he'] as const)('shows a selected text box and picture in %s', async (lang) => {
    await open('sample.pdf', lang);
    await page.evaluate(() => stores.ViewStore.setZoom(1));
    await page.waitForFunction(() => stores.ViewStore.get().scale === 1);
    await armSignature();
    let p = await at(1, 200, 250);
    await page.mouse.click(p.x, p.y);
    await arm({ kind: 'textbox', image: '', ratio: 0, label: 'Text', dir: lang === 'he' ? 'rtl' : 'ltr' });
    p = await at(1, 300, 150);
    await page.mouse.move(p.x, p.y);
    await page.mouse.click(p.x, p.y);
    await page.keyboard.type(lang === 'he' ? 'שלום עולם, זו תיבת טקסט' : 'Hello world, this is a text box');
    await page.screenshot({ path: `/tmp/quillo-stamps-${lang}-text.png` });
    await page.locator('.image-stamp').click();
    await page.screenshot({ path: `/tmp/quillo-stamps-${lang}-image.png` });
    const s = await state();
    expect(s.stamps).toHaveLength(2);
    expect(s.selectedId).toBe(s.stamps[0].id);
  });
});
