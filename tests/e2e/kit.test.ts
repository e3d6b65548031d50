import { readdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import type { BrowserContext, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { openApp, ROOT, type App } from './harness';
import { buildKitPage } from './kit-page/build';

let app: App;
let dist: string;
let page: Page;
let clockContext: BrowserContext | undefined;

// One browser for the file; every test gets a fresh page in the chosen language.
beforeAll(async () => {
  dist = await buildKitPage();
  app = await openApp({ dist });
  // One page at a time, in front, so animation frames run.
  await app.page.close();
});
afterAll(async () => {
  await app?.close();
});
afterEach(async () => {
  await page?.close();
  await clockContext?.close();
  clockContext = undefined;
});

async function open(lang: 'he' | 'en' = 'he', options: { clock?: boolean } = {}) {
  // A fake clock belongs to the whole context, so it gets a context of its own.
  if (options.clock) clockContext = await app.browser.newContext({ locale: 'he-IL' });
  page = await (clockContext ?? app.context).newPage();
  await page.bringToFront();
  page.on('pageerror', (e) => console.error('page error:', e.message));
  if (options.clock) await page.clock.install();
  await page.addInitScript((lang) => localStorage.setItem('quillo.lang', lang), lang);
  await page.goto(app.url + '/');
  await page.waitForSelector('[data-testid="toggle-lang"]');
  // Time stands still until the test moves it.
  if (options.clock) await page.clock.pauseAt(new Date(Date.now() + 1000));
}

type Kit = {
  showToast(tone: string, title: { he: string; en: string }, options?: object): string;
  askConfirm(title: { he: string; en: string }, options?: object): Promise<boolean>;
  setLang(lang: 'he' | 'en'): void;
};
declare const __kit: Kit;

// The machine may be busy: give the page time to catch up.
const poll = <T,>(fn: () => Promise<T>) => expect.poll(fn, { timeout: 15_000 });
const toastTitles = () => page.locator('.q-toast-title').allTextContents();
const dirOf = (testId: string) => page.getByTestId(testId).getAttribute('dir');

describe('the start page', () => {
  // Whatever interface build the suite runs against (QUILLO_DIST or ui/dist).
  const appDist = resolve(process.env.QUILLO_DIST ?? join(ROOT, 'ui/dist'));

  it('declares Hebrew, right to left, and loads one module and one style sheet from /assets/', () => {
    const html = readFileSync(join(appDist, 'index.html'), 'utf8');
    expect(html).toMatch(/<html lang="he" dir="rtl">/);
    expect(html).toMatch(/<title>Quillo<\/title>/);
    expect(html).toMatch(/<meta name="theme-color" content="#1f3fd1"/);
    expect(html).toMatch(/<link rel="icon"[^>]*href="\/favicon.svg"/);
    expect(html).toMatch(/<div id="root"><\/div>/);
    expect(html.match(/<script\b[^>]*>/g)).toEqual([expect.stringMatching(/type="module"[^>]*src="\/assets\/[^"]+\.js"/)]);
    expect(html.match(/<link rel="stylesheet"[^>]*>/g)).toEqual([expect.stringMatching(/href="\/assets\/[^"]+\.css"/)]);
    expect(html).not.toMatch(/modulepreload/);
    const assets = readdirSync(join(appDist, 'assets'));
    expect(assets.filter((f) => f.endsWith('.css'))).toHaveLength(1);
    expect(assets.filter((f) => /\.m?js$/.test(f) && !f.startsWith('pdf.worker'))).toHaveLength(1);
    expect(assets.some((f) => /^pdf\.worker\.min-.*\.mjs$/.test(f))).toBe(true);
    expect(readdirSync(appDist)).toContain('favicon.svg');
  });
});

// The panel pops in slightly scaled; measure it once its animation is over.
const settled = () =>
  page.waitForFunction(() =>
    document.querySelector('.q-popover-panel')!.getAnimations().every((a) => a.playState !== 'running'),
  );

describe('direction gesture', () => {
  it('Ctrl + right Shift sets rtl, Ctrl + left Shift ltr, on every kind of text field', async () => {
    await open('en');
    for (const field of ['text-field', 'text-area', 'editable']) {
      await page.getByTestId(field).focus();
      await page.keyboard.down('Control');
      await page.keyboard.down('ShiftRight');
      await page.keyboard.up('ShiftRight');
      await page.keyboard.up('Control');
      expect(await dirOf(field)).toBe('rtl');
      // Releasing in the other order works the same.
      await page.keyboard.down('ShiftLeft');
      await page.keyboard.down('Control');
      await page.keyboard.up('Control');
      await page.keyboard.up('ShiftLeft');
      expect(await dirOf(field)).toBe('ltr');
    }
    // The event list is drawn on the next render, after the attribute changed.
    await expect.poll(() => page.getByTestId('dir-events').textContent()).toBe('rtl,ltr,rtl,ltr,rtl,ltr');
  });

  it('does nothing when another key joins in, or without Ctrl, and never eats the keys', async () => {
    await open('en');
    const field = page.getByTestId('text-field');
    await field.focus();
    await page.keyboard.down('Control');
    await page.keyboard.down('ShiftRight');
    await page.keyboard.press('A');
    await page.keyboard.up('ShiftRight');
    await page.keyboard.up('Control');
    await page.keyboard.down('ShiftLeft');
    await page.keyboard.down('ShiftRight');
    await page.keyboard.up('ShiftRight');
    await page.keyboard.up('ShiftLeft');
    expect(await dirOf('text-field')).toBeNull();
    expect(await page.getByTestId('dir-events').textContent()).toBe('');

    // The field still sees the keys.
    await field.evaluate((el) => {
      const w = window as unknown as { fieldKeys: string[] };
      w.fieldKeys = [];
      el.addEventListener('keydown', (e) => w.fieldKeys.push((e as KeyboardEvent).code));
    });
    await page.keyboard.down('Control');
    await page.keyboard.down('ShiftRight');
    await page.keyboard.up('ShiftRight');
    await page.keyboard.up('Control');
    expect(await page.evaluate(() => (window as unknown as { fieldKeys: string[] }).fieldKeys)).toEqual(['ControlLeft', 'ShiftRight']);
    expect(await dirOf('text-field')).toBe('rtl');
  });
});

describe('modal', () => {
  it('focuses the marked field and catches Escape before anyone else sees it', async () => {
    await open('en');
    await page.evaluate(() => {
      const w = window as unknown as { escapes: string[] };
      w.escapes = [];
      window.addEventListener('keydown', (e) => e.key === 'Escape' && w.escapes.push('window'));
      document.addEventListener('keydown', (e) => e.key === 'Escape' && w.escapes.push('document'));
    });
    await page.getByTestId('open-modal').click();
    const dialog = page.getByRole('dialog');
    await poll(() => dialog.getAttribute('aria-modal')).toBe('true');
    expect(await page.evaluate(() => document.activeElement?.getAttribute('data-testid'))).toBe('modal-input');
    expect(await page.getByRole('button', { name: 'Close' }).getAttribute('title')).toBe('Close');

    // Tab cycles inside the dialog.
    for (const key of ['Tab', 'Tab', 'Tab', 'Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab']) {
      await page.keyboard.press(key);
      expect(await page.evaluate(() => !!document.activeElement?.closest('.q-modal-panel'))).toBe(true);
    }

    await page.keyboard.press('Escape');
    await poll(() => dialog.count()).toBe(0);
    expect(await page.evaluate(() => (window as unknown as { escapes: string[] }).escapes)).toEqual([]);

    // With no dialog open, Escape reaches the page again.
    await page.keyboard.press('Escape');
    expect(await page.evaluate(() => (window as unknown as { escapes: string[] }).escapes)).toEqual(['document', 'window']);
  });

  it('closes on the backdrop and on the close button, in Hebrew too', async () => {
    await open('he');
    await page.getByTestId('open-modal').click();
    await page.mouse.click(10, 10);
    await poll(() => page.getByRole('dialog').count()).toBe(0);
    await page.getByTestId('open-modal').click();
    await page.getByRole('button', { name: 'סגירה' }).click();
    await poll(() => page.getByRole('dialog').count()).toBe(0);
  });
});

describe('toasts', () => {
  it('keeps four at most, lives 7 s for errors and 4.5 s otherwise, and follows the language', async () => {
    await open('he', { clock: true });
    await page.evaluate(() => {
      for (const n of [1, 2, 3, 4]) __kit.showToast('info', { he: `הודעה ${n}`, en: `Note ${n}` });
    });
    await page.evaluate(() => __kit.showToast('error', { he: 'שגיאה', en: 'Failure' }));
    expect(await toastTitles()).toEqual(['הודעה 2', 'הודעה 3', 'הודעה 4', 'שגיאה']);

    await page.evaluate(() => __kit.setLang('en'));
    expect(await toastTitles()).toEqual(['Note 2', 'Note 3', 'Note 4', 'Failure']);

    await page.clock.runFor(4499);
    expect(await toastTitles()).toHaveLength(4);
    await page.clock.runFor(1);
    expect(await toastTitles()).toEqual(['Failure']);
    await page.clock.runFor(2499);
    expect(await toastTitles()).toEqual(['Failure']);
    await page.clock.runFor(1);
    expect(await toastTitles()).toEqual([]);
  });

  it('runs the action and removes the toast; the column lets presses through beside the cards', async () => {
    await open('en');
    await page.evaluate(() => {
      const w = window as unknown as { ran: number };
      w.ran = 0;
      __kit.showToast('success', { he: 'נשמר', en: 'Saved' }, { action: { label: { he: 'הצגה', en: 'Show' }, run: () => w.ran++ } });
    });
    const live = page.locator('.q-toasts');
    expect(await live.getAttribute('aria-live')).toBe('polite');
    const card = (await page.locator('.q-toast').boundingBox())!;
    const hit = await page.evaluate(
      ({ x, y }) => document.elementFromPoint(x, y)?.closest('.q-toasts') === null,
      { x: 5, y: card.y + card.height / 2 },
    );
    expect(hit).toBe(true);

    await page.getByRole('button', { name: 'Show' }).click();
    expect(await page.evaluate(() => (window as unknown as { ran: number }).ran)).toBe(1);
    expect(await toastTitles()).toEqual([]);
  });
});

describe('confirmation', () => {
  it('a second question answers the first false; Enter confirms the second', async () => {
    await open('en');
    await page.getByTestId('ask-danger').click();
    const confirmButton = page.getByRole('dialog').getByRole('button', { name: 'Delete', exact: true });
    await poll(() => page.evaluate(() => document.activeElement?.textContent)).toBe('Delete');
    expect(await confirmButton.getAttribute('class')).toContain('q-button-danger');

    const second = page.evaluate(() => __kit.askConfirm({ he: 'להמשיך?', en: 'Continue?' }, { confirm: { he: 'כן', en: 'Yes' } }));
    await poll(() => page.getByTestId('answer').textContent()).toBe('false');
    await poll(() => page.getByRole('dialog').textContent()).toContain('Continue?');
    expect(await page.getByRole('dialog').count()).toBe(1);
    await poll(() => page.evaluate(() => document.activeElement?.textContent)).toBe('Yes');
    await page.keyboard.press('Enter');
    expect(await second).toBe(true);
    await poll(() => page.getByRole('dialog').count()).toBe(0);
  });

  it('Escape, the backdrop and Cancel all answer false', async () => {
    await open('he');
    for (const close of [
      () => page.keyboard.press('Escape'),
      () => page.mouse.click(5, 5),
      () => page.getByRole('dialog').getByRole('button', { name: 'ביטול' }).click(),
    ]) {
      const answer = page.evaluate(() => __kit.askConfirm({ he: 'בטוח?', en: 'Sure?' }));
      await page.getByRole('dialog').waitFor();
      await close();
      expect(await answer).toBe(false);
    }
  });
});

describe('popover', () => {
  it('stays open on a press inside and closes on a press outside or Escape', async () => {
    await open('en');
    const trigger = page.getByTestId('popover-trigger');
    const panel = page.getByTestId('popover-panel');
    await trigger.click();
    await panel.waitFor();
    expect(await trigger.getAttribute('aria-expanded')).toBe('true');

    await page.getByText('Recent').click();
    expect(await panel.isVisible()).toBe(true);
    await settled();
    const t = (await trigger.boundingBox())!;
    const p = (await page.locator('.q-popover-panel').boundingBox())!;
    expect(Math.round(p.y - (t.y + t.height))).toBe(8);
    expect(Math.round(p.x + p.width)).toBe(Math.round(t.x + t.width)); // end side is the right in English

    await page.mouse.click(5, 5);
    await poll(() => panel.count()).toBe(0);
    await trigger.click();
    await panel.waitFor();
    await page.keyboard.press('Escape');
    await poll(() => panel.count()).toBe(0);

    // A menu row closes the popover before it acts.
    await trigger.click();
    await page.getByRole('menuitem', { name: /Form\.pdf/ }).click();
    await poll(() => panel.count()).toBe(0);
  });

  it('aligns to the left edge of the trigger in Hebrew', async () => {
    await open('he');
    const trigger = page.getByTestId('popover-trigger');
    await trigger.click();
    await settled();
    const t = (await trigger.boundingBox())!;
    const p = (await page.locator('.q-popover-panel').boundingBox())!;
    expect(Math.round(p.x)).toBe(Math.round(t.x));
  });
});

describe('language switch', () => {
  it('sets lang and dir on the root element before the first frame in the new language', async () => {
    await open('he');
    const seen = await page.evaluate(
      () =>
        new Promise<string[]>((done) => {
          const root = document.documentElement;
          const log: string[] = [];
          // The first English text in the tree, and the next frame, must both see the new root.
          const observer = new MutationObserver(() => {
            if (document.body.textContent?.includes('Interface kit') && log.length === 0) {
              log.push(`mutation ${root.lang} ${root.dir}`);
              observer.disconnect();
            }
          });
          observer.observe(document.body, { subtree: true, childList: true, characterData: true });
          requestAnimationFrame(() => {
            log.push(`frame ${root.lang} ${root.dir} ${document.body.textContent?.includes('Interface kit')}`);
            done(log);
          });
          __kit.setLang('en');
        }),
    );
    expect(seen).toEqual(['mutation en ltr', 'frame en ltr true']);
    expect(await page.evaluate(() => localStorage.getItem('quillo.lang'))).toBe('en');
  });
});

describe('web saveFile', () => {
  it('offers a download named as suggested when the browser has no save picker', async () => {
    await open('en');
    await page.evaluate(() => delete (window as { showSaveFilePicker?: unknown }).showSaveFilePicker);
    const [download] = await Promise.all([page.waitForEvent('download'), page.getByTestId('save-file').click()]);
    expect(download.suggestedFilename()).toBe('kit sample.txt');
    const path = await download.path();
    expect(readFileSync(path, 'utf8')).toBe('Quillo');
  });
});

describe('fonts and tokens', () => {
  it('draws the interface in Heebo from its own files and keeps text unselectable outside fields', async () => {
    await open('he');
    await page.evaluate(() => document.fonts.ready);
    const facts = await page.evaluate(() => ({
      heebo: document.fonts.check('16px "Heebo Variable"', 'שלום'),
      family: getComputedStyle(document.body).fontFamily,
      body: getComputedStyle(document.body).userSelect,
      input: getComputedStyle(document.querySelector('input')!).userSelect,
      background: getComputedStyle(document.body).backgroundColor,
      loaded: [...document.fonts].filter((f) => f.status === 'loaded').map((f) => f.family.replace(/"/g, '')),
      sources: [...document.styleSheets]
        .flatMap((sheet) => [...sheet.cssRules])
        .filter((rule) => rule instanceof CSSFontFaceRule)
        .flatMap((rule) => [...(rule as CSSFontFaceRule).style.getPropertyValue('src').matchAll(/url\("?([^")]+)"?\)/g)].map((m) => m[1]))
        .map((src) => new URL(src, location.href))
        .map((url) => ({ own: url.origin === location.origin, file: url.pathname.split('/').pop()! })),
      families: [
        ...new Set(
          [...document.styleSheets]
          .flatMap((sheet) => [...sheet.cssRules])
          .filter((rule) => rule instanceof CSSFontFaceRule)
            .map((rule) => (rule as CSSFontFaceRule).style.getPropertyValue('font-family').replace(/["']/g, '')),
        ),
      ],
    }));
    expect(facts.heebo).toBe(true);
    expect(facts.family).toMatch(/^"Heebo Variable"/);
    expect([facts.body, facts.input]).toEqual(['none', 'text']);
    expect(facts.background).toBe('rgb(247, 248, 250)');
    expect(facts.loaded).toContain('Heebo Variable');
    expect(facts.families.sort()).toEqual([
      'Amatic SC',
      'Caveat',
      'Great Vibes',
      'Heebo Variable',
      'Homemade Apple',
      'Noto Rashi Hebrew',
      'Playpen Sans Hebrew',
    ]);
    // Only the subsets of the two languages ship, each face once in WOFF2.
    expect(facts.sources.every((s) => s.own)).toBe(true);
    expect(facts.sources.map((s) => s.file.replace(/-[\w-]{8}\.woff2$/, '')).sort()).toEqual([
      'amatic-sc-hebrew-700-normal',
      'amatic-sc-latin-700-normal',
      'caveat-latin-500-normal',
      'great-vibes-latin-400-normal',
      'heebo-hebrew-wght-normal',
      'heebo-latin-wght-normal',
      'homemade-apple-latin-400-normal',
      'noto-rashi-hebrew-hebrew-500-normal',
      'noto-rashi-hebrew-latin-500-normal',
      'playpen-sans-hebrew-hebrew-400-normal',
      'playpen-sans-hebrew-latin-400-normal',
    ]);
  });
});

