// The page's own form fields and annotations: drawn on screen as poppler
// draws them, and empty signature fields offered as places to sign.
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { openApp, type App } from './harness';
import { buildTestPage } from './testPage';
import { decodePng, findBox, renderPages, type Picture } from '../../ui/document/testing/pdfTools';
import { markedBlocks, missing } from '../../ui/document/testing/pictureMarks';
import { makeFormFixture } from '../../ui/document/testing/formFixture';
import { pinFonts, type PinnedFonts } from '../../ui/document/testing/pinnedFonts';

type Stores = typeof import('@/document/DocumentStore') & typeof import('@/viewer/ViewStore');
declare const stores: { DocumentStore: Stores['DocumentStore']; ViewStore: Stores['ViewStore'] };

// Every corpus file whose first page carries form fields or annotations,
// and the form made for these tests.
const FORMS = [
  'pdfjs_annotation-button-widget.pdf',
  'pdfjs_annotation-highlight.pdf',
  'pdfjs_annotation-stamp.pdf',
  'pdfjs_annotation-text-widget.pdf',
  'pdfjs_dates_save.pdf',
  'pdflib_fancy_fields.pdf',
  'pdflib_with_signature.pdf',
  'qpdf_annotations-rotated-90.pdf',
  'qpdf_form-fields-and-annotations.pdf',
];
// Poppler draws this file's highlight from its quad points, which cross,
// instead of from the highlight's own appearance (a plain yellow band).
const OWN_HIGHLIGHT = 'pdf20_UTF-8_string_and_annotation.pdf';

let dist: string;
let app: App;
let page: Page;
// Fonts a file names without embedding them come from the same set for the
// browser and for poppler, whatever else this machine has installed.
let fonts: PinnedFonts;

beforeAll(async () => {
  fonts = pinFonts();
  dist = await buildTestPage(join(import.meta.dirname, 'stamps-page'), { documents: [...FORMS, OWN_HIGHLIGHT], publicFiles: true });
  writeFileSync(join(dist, 'form.pdf'), await makeFormFixture());
  app = await openApp({ dist, path: '/', lang: 'en', env: fonts.env });
  page = app.page;
  await page.waitForFunction(() => 'stores' in window);
}, 120_000);
afterAll(async () => {
  await app?.close();
  fonts?.remove();
});

/** Opens `name` at `zoom` and waits for page 1's canvas of that document. */
async function open(name: string, zoom = 1) {
  await page.evaluate(
    async ({ name, zoom }) => {
      document.querySelectorAll('.pdf-page canvas').forEach((c) => c.setAttribute('data-old', ''));
      const bytes = new Uint8Array(await (await fetch(`/${name}`)).arrayBuffer());
      await stores.DocumentStore.open({ name, bytes, origin: { kind: 'local' } });
      stores.ViewStore.setZoom(zoom);
    },
    { name, zoom },
  );
  await page.waitForFunction(
    (zoom) => {
      const size = stores.DocumentStore.get().sizes[0];
      const canvas = document.querySelector<HTMLCanvasElement>('.pdf-page[data-page="1"] canvas:not([data-old])');
      return !!size && !!canvas && canvas.width === Math.floor(size.width * zoom);
    },
    zoom,
    { timeout: 30_000 },
  );
}

/** Page 1 as the screen shows it, at the canvas's own pixels. */
async function screenPicture(): Promise<Picture> {
  const png = await page.evaluate(() =>
    document.querySelector<HTMLCanvasElement>('.pdf-page[data-page="1"] canvas:not([data-old])')!.toDataURL('image/png'),
  );
  return decodePng(new Uint8Array(Buffer.from(png.split(',')[1], 'base64')));
}

describe('the screen shows the fields and annotations the file shows', () => {
  it.each([...FORMS, 'form.pdf'])('%s', async (name) => {
    // At 200 %, a one-point line is two pixels wide: thin borders count.
    await open(name, 2);
    const screen = screenPicture();
    const [poppler] = renderPages(new Uint8Array(readFileSync(join(dist, name))), 144, undefined, fonts.env);
    const shown = markedBlocks(await screen);
    const printed = markedBlocks(poppler);
    const onlyOnScreen = missing(shown, printed);
    const onlyInFile = missing(printed, shown);
    expect({ onlyOnScreen: onlyOnScreen.slice(0, 10), onlyInFile: onlyInFile.slice(0, 10) }).toEqual({
      onlyOnScreen: [],
      onlyInFile: [],
    });
  });
});

it('draws a highlight from its own appearance', async () => {
  await open(OWN_HIGHLIGHT);
  const yellow = findBox(await screenPicture(), (r, g, b) => r > 230 && g > 230 && b < 40)!;
  // Its rectangle [100 200 400 236] on a page 396 high.
  expect([yellow.left, yellow.top, yellow.right, yellow.bottom]).toEqual([100, 160, 400, 196]);
});

/** Client position of a point in page units of page 1. */
async function at(x: number, y: number) {
  const box = (await page.locator('.pdf-page[data-page="1"]').boundingBox())!;
  const scale = await page.evaluate(() => stores.ViewStore.get().scale);
  return { x: box.x + x * scale, y: box.y + y * scale };
}

/** Outlined fields of page 1, in page units, and their labels. */
async function outlines() {
  return page.evaluate(() => {
    const scale = stores.ViewStore.get().scale;
    return [...document.querySelectorAll<HTMLElement>('.pdf-page[data-page="1"] [data-sign-here]')].map((el) => ({
      x: Math.round(el.offsetLeft / scale),
      y: Math.round(el.offsetTop / scale),
      width: Math.round(el.offsetWidth / scale),
      height: Math.round(el.offsetHeight / scale),
      label: el.textContent,
    }));
  });
}

async function armSignature(kind: 'signature' | 'initials' | 'stamp' | 'textbox' = 'signature') {
  await page.evaluate((kind) => {
    const c = document.createElement('canvas');
    c.width = 400;
    c.height = 100;
    c.getContext('2d')!.fillRect(10, 40, 380, 20);
    const image = kind === 'textbox' ? '' : c.toDataURL('image/png');
    stores.ViewStore.arm({ kind, image, ratio: kind === 'textbox' ? 0 : 4, label: 'Signature' });
  }, kind);
}

describe('empty signature fields invite a signature', () => {
  // The fixture's empty field is [300 100 500 160] in user space: on the
  // 842-high page, x 300, y 682, 200 × 60.
  const FIELD = { x: 300, y: 682, width: 200, height: 60 };

  it('outlines only the empty field while a picture is armed, and fits a click in it', async () => {
    await open('form.pdf');
    await page.evaluate(() => stores.ViewStore.setSigning(true));
    expect(await outlines()).toEqual([]);
    await armSignature();
    await page.waitForSelector('[data-sign-here]');
    // The signed field [300 200 500 260] is not offered.
    expect(await outlines()).toEqual([{ ...FIELD, label: 'Sign here' }]);

    const click = await at(FIELD.x + 20, FIELD.y + 10);
    await page.mouse.click(click.x, click.y);
    const stamps = await page.evaluate(() => stores.DocumentStore.get().stamps);
    expect(stamps).toHaveLength(1);
    // Ratio 4 in a 200 × 60 field: 200 × 50, centred vertically.
    expect(stamps[0]).toMatchObject({ kind: 'signature', page: 1, x: 300, y: 687, width: 200, height: 50 });
    // One click places one item: the outlines go with the armed item.
    expect(await outlines()).toEqual([]);
  });

  it('places as before outside the fields, and offers no field to a text box', async () => {
    await open('form.pdf');
    // The field is outlined for a picture, and goes once a text box is armed.
    await armSignature('initials');
    await page.waitForSelector('[data-sign-here]');
    await armSignature('textbox');
    await page.waitForSelector('[data-sign-here]', { state: 'detached' });
    await page.evaluate(() => stores.ViewStore.arm(null));

    await armSignature('initials');
    await page.waitForSelector('[data-sign-here]');
    const click = await at(100, 100);
    await page.mouse.click(click.x, click.y);
    const [stamp] = await page.evaluate(() => stores.DocumentStore.get().stamps);
    expect(stamp.x + stamp.width / 2).toBeCloseTo(100, 3);
    expect(stamp.y + stamp.height / 2).toBeCloseTo(100, 3);
  });

  it('labels the field in Hebrew, and finds the corpus file’s empty field', async () => {
    await page.evaluate(() => (window as unknown as { setLang(l: string): void }).setLang('he'));
    await open('pdflib_with_signature.pdf');
    await armSignature('stamp');
    await page.waitForSelector('[data-sign-here]');
    const [field] = await outlines();
    expect(field.label).toBe('חתמו כאן');
    expect(field.width).toBeGreaterThan(0);
    await page.evaluate(() => (window as unknown as { setLang(l: string): void }).setLang('en'));
  });
});
