// Form fields and annotations in the desktop engine: drawn as poppler draws
// them, and an empty signature field offered as the place to sign.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { ENGLISH, HEBREW, launch, sleep, type Desktop } from './driver';
import { decodePng } from '../../ui/document/testing/pdfTools';
import { markedBlocks, missing } from '../../ui/document/testing/pictureMarks';

const CORPUS = resolve(import.meta.dirname, '../../../shared/corpus');

let app: Desktop | undefined;
afterEach(async () => {
  await app?.close();
  app = undefined;
});

async function waitFor<T>(read: () => Promise<T>, ok: (value: T) => boolean, what: string, timeout = 30_000): Promise<T> {
  const until = Date.now() + timeout;
  for (;;) {
    const value = await read().catch(() => undefined as T);
    if (value !== undefined && ok(value)) return value;
    if (Date.now() > until) throw new Error(`waited in vain for ${what}`);
    await sleep(200);
  }
}

/** Page 1's canvas once drawn: its pixels and its size. */
const canvasPicture = () =>
  waitFor(
    () =>
      app!.run<string | null>(
        `const c = document.querySelector('.pdf-page[data-page="1"] canvas');
         return c && c.width > 0 ? c.toDataURL('image/png') : null;`,
      ),
    (url) => !!url,
    'page 1 drawn',
  ).then((url) => decodePng(new Uint8Array(Buffer.from(url!.split(',')[1], 'base64'))));

function popplerAt(file: string, width: number, height: number) {
  const dir = mkdtempSync(join(tmpdir(), 'quillo-forms-'));
  try {
    execFileSync('pdftoppm', ['-f', '1', '-l', '1', '-scale-to-x', String(width), '-scale-to-y', String(height), '-png', '-singlefile', file, join(dir, 'p')]);
    return decodePng(new Uint8Array(readFileSync(join(dir, 'p.png'))));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

describe('the desktop engine draws fields and annotations as the file does', () => {
  it.each(['pdfjs_annotation-text-widget.pdf', 'pdflib_fancy_fields.pdf', 'qpdf_form-fields-and-annotations.pdf'])(
    '%s',
    async (name) => {
      const file = join(CORPUS, name);
      app = await launch({ args: [file], env: ENGLISH });
      const screen = await canvasPicture();
      await app!.screenshot(`form-${name.replace(/\.pdf$/, '')}`);
      const poppler = popplerAt(file, screen.width, screen.height);
      const shown = markedBlocks(screen);
      const printed = markedBlocks(poppler);
      expect({ onlyOnScreen: missing(shown, printed).slice(0, 10), onlyInFile: missing(printed, shown).slice(0, 10) }).toEqual({
        onlyOnScreen: [],
        onlyInFile: [],
      });
    },
  );
});

describe('an empty signature field in the desktop engine', () => {
  it('is outlined with "חתמו כאן" while a signature is armed, and a click in it fits the signature', async () => {
    app = await launch({ args: [join(CORPUS, 'pdflib_with_signature.pdf')], env: HEBREW });
    await canvasPicture();
    // Arm a signature the way the signing panel does, without its dialog:
    // the panel's own tile flow is covered by the application's tests.
    const click = (xpath: string) => app!.click(xpath, 30_000);
    await click(`//button[normalize-space(.)='חתימה' or @aria-label='חתימה']`);
    await click(`//*[@role='menuitem'][.//*[normalize-space(.)='לחתום בעצמי']]`);
    await click(`//button[contains(@class,'q-tile-new')]`);
    await click(`//*[@role='dialog']//button[normalize-space(.)='הקלדה']`);
    await app.type(`//*[@role='dialog']//input[@placeholder='השם שלכם']`, 'Dana Levi');
    await app.type(`//*[@role='dialog']//input[@placeholder='חתימה']`, 'Dana Levi');
    await click(`//*[@role='dialog']//button[normalize-space(.)='שמירה ושימוש']`);

    // The field is measured once the column has stayed put for a second: the
    // other pages' sizes arrive after the first page is drawn and may move it.
    let settledField: { left: number; top: number } | null = null;
    let stillReads = 0;
    const field = await waitFor(
      () =>
        app!.run<{ label: string; left: number; top: number; width: number; height: number } | null>(
          `const el = document.querySelector('[data-sign-here]');
           if (!el) return null;
           const r = el.getBoundingClientRect();
           return { label: el.textContent, left: r.left, top: r.top, width: r.width, height: r.height };`,
        ),
      (f) => {
        const same = !!f && !!settledField && f.left === settledField.left && f.top === settledField.top;
        settledField = f;
        stillReads = same ? stillReads + 1 : 0;
        return stillReads >= 5;
      },
      'the outlined field, still',
    );
    expect(field!.label).toBe('חתמו כאן');
    await app!.screenshot('he-sign-here');

    // A press near the field's corner still lands the signature in its middle.
    await app.webdriver('POST', '/actions', {
      actions: [
        {
          type: 'pointer',
          id: 'mouse',
          parameters: { pointerType: 'mouse' },
          actions: [
            { type: 'pointerMove', x: Math.round(field!.left + 4), y: Math.round(field!.top + 4) },
            { type: 'pointerDown', button: 0 },
            { type: 'pointerUp', button: 0 },
          ],
        },
      ],
    });
    const stamp = await waitFor(
      () =>
        app!.run<{ left: number; top: number; width: number; height: number } | null>(
          `const el = document.querySelector('[data-stamp]');
           if (!el) return null;
           const r = el.getBoundingClientRect();
           return { left: r.left, top: r.top, width: r.width, height: r.height };`,
        ),
      (s) => !!s,
      'the placed signature',
    );
    await app!.screenshot('he-signed-in-field');
    const centre = (r: { left: number; top: number; width: number; height: number }) => [
      r.left + r.width / 2,
      r.top + r.height / 2,
    ];
    const [fx, fy] = centre(field!);
    const [sx, sy] = centre(stamp!);
    expect(Math.abs(sx - fx)).toBeLessThan(1.5);
    expect(Math.abs(sy - fy)).toBeLessThan(1.5);
    // Fitted: as wide or as high as the field, and inside it.
    expect(Math.min(Math.abs(stamp!.width - field!.width), Math.abs(stamp!.height - field!.height))).toBeLessThan(1.5);
    expect(stamp!.width).toBeLessThanOrEqual(field!.width + 1);
    expect(stamp!.height).toBeLessThanOrEqual(field!.height + 1);
    expect(await app.run<number>(`return document.querySelectorAll('[data-sign-here]').length`)).toBe(0);
  });
});
