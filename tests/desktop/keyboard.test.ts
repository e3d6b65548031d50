// The local signing path with the keyboard alone in the desktop window: a
// file handed over at launch, a typed signature made in the dialog, placed
// with Enter, moved with the arrow keys and saved with Ctrl+S; the saved copy
// is checked on disk.
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { ENGLISH, launch, sleep, type Desktop } from './driver';

const CORPUS = resolve(import.meta.dirname, '../../../shared/corpus');
const KEY = { Tab: '\uE004', Enter: '\uE007', Shift: '\uE008', Control: '\uE009', ArrowRight: '\uE014', ArrowDown: '\uE015' };

let app: Desktop | undefined;
const home = mkdtempSync(join(tmpdir(), 'quillo-home-'));
const files = mkdtempSync(join(tmpdir(), 'quillo-keys-'));

/** Removes a folder the app used; its helper processes may hold a mount in
 *  it for a moment after the app has gone. */
async function removeFolder(dir: string) {
  for (let i = 0; ; i++) {
    try {
      rmSync(dir, { recursive: true, force: true });
      return;
    } catch (error) {
      if (i >= 30) throw error;
      await sleep(200);
    }
  }
}

afterAll(async () => {
  await app?.close();
  for (const dir of [home, files]) await removeFolder(dir);
});

/** Presses `key`, with the modifiers held around it. */
async function press(key: string, ...held: string[]) {
  const down = held.map((value) => ({ type: 'keyDown', value }));
  const up = held.map((value) => ({ type: 'keyUp', value })).reverse();
  await app!.webdriver('POST', '/actions', {
    actions: [{ type: 'key', id: 'keyboard', actions: [...down, { type: 'keyDown', value: key }, { type: 'keyUp', value: key }, ...up] }],
  });
}

/** Whether the focused element matches `selector` and is drawn with a focus indicator. */
const focusedOn = (selector: string) =>
  app!.run<{ on: boolean; shown: boolean }>(
    `const el = document.activeElement;
     const on = !!el && el.matches(args[0]);
     const style = el ? getComputedStyle(el) : null;
     const shown = !!el && el.matches(':focus-visible') && ((style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0) || style.boxShadow !== 'none');
     return { on, shown };`,
    selector,
  );

async function tabTo(selector: string, backwards = false) {
  for (let i = 0; i < 80; i++) {
    await (backwards ? press(KEY.Tab, KEY.Shift) : press(KEY.Tab));
    const focus = await focusedOn(selector);
    if (focus.on) {
      expect(focus.shown, `focus ring on ${selector}`).toBe(true);
      return;
    }
  }
  throw new Error(`Tab never reached ${selector}`);
}

const stampRects = () =>
  app!.run<{ label: string | null; x: number; y: number }[]>(
    `return [...document.querySelectorAll('[data-stamp]')].map((el) => ({ label: el.getAttribute('aria-label'), x: parseFloat(el.style.left), y: parseFloat(el.style.top) }));`,
  );

const images = (path: string) =>
  execFileSync('pdfimages', ['-list', path], { encoding: 'utf8' })
    .split('\n')
    .slice(2)
    .filter((row) => /^\s*1\s+\d+\s+image\b/.test(row)).length;

describe('keyboard only', () => {
  it('creates a signature, places it, moves it and saves a signed copy', { timeout: 180_000 }, async () => {
    const contract = join(files, 'contract.pdf');
    copyFileSync(join(CORPUS, 'he_basic_david.pdf'), contract);
    app = await launch({ home, args: [contract], env: ENGLISH, wait: 15_000 });
    await app.find(`//div[contains(@class,'pdf-page') and @data-page='1']//canvas`, 30_000);

    await tabTo('.q-toolbar .q-button-primary[aria-haspopup="menu"]');
    await press(KEY.Enter);
    await tabTo('[role="menuitem"]');
    await press(KEY.Enter);
    await app.find(`//*[@data-signing-panel]`);

    await tabTo('[data-signing-panel] .q-tile-new');
    await press(KEY.Enter);
    await app.find(`//*[@role='dialog']//*[@data-signature-pad]`);
    await tabTo('[role="dialog"] [role="tab"][aria-selected="true"]');
    await press(KEY.ArrowRight);
    expect(await app.run(`return document.activeElement.getAttribute('data-value')`)).toBe('type');
    await tabTo('[role="dialog"] .q-modal-body input');
    await app.webdriver('POST', '/actions', {
      actions: [{ type: 'key', id: 'keyboard', actions: [...'Dana Levi'].flatMap((c) => [{ type: 'keyDown', value: c }, { type: 'keyUp', value: c }]) }],
    });
    await tabTo('[role="dialog"] .q-modal-footer .q-button-primary');
    await press(KEY.Enter);
    await expect.poll(() => app!.run<number>(`return document.querySelectorAll('[role="dialog"]').length`), { timeout: 10_000 }).toBe(0);

    await tabTo('[data-viewer]', true);
    await press(KEY.Enter);
    await expect.poll(() => focusedOn('[data-stamp]'), { timeout: 10_000 }).toEqual({ on: true, shown: true });
    const [placed] = await stampRects();
    expect(placed.label).toBe('Signature on page 1');

    await press(KEY.ArrowRight, KEY.Shift);
    await press(KEY.ArrowDown, KEY.Shift);
    // 10 page units right and down, drawn at the view's zoom.
    await expect.poll(async () => (await stampRects())[0].y > placed.y).toBe(true);
    const [moved] = await stampRects();
    expect(moved.x).toBeGreaterThan(placed.x);

    await press('s', KEY.Control);
    await expect.poll(() => readdirSync(files).filter((n) => n !== 'contract.pdf' && n.endsWith('.pdf')), { timeout: 20_000 }).toHaveLength(1);
    const saved = join(files, readdirSync(files).find((n) => n !== 'contract.pdf' && n.endsWith('.pdf'))!);
    await expect.poll(() => app!.run<number>(`return document.querySelectorAll('[data-stamp]').length`), { timeout: 20_000 }).toBe(0);
    expect(images(saved)).toBe(images(contract) + 1);
  });
});
