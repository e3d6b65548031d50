// Opening and viewing documents in Chromium: the sample, scrolling, thumbnails,
// zoom, virtualization, passwords, and every file of the test corpus.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { CORPUS, openApp, type App } from './harness';

let app: App;
let page: Page;
const pageErrors: string[] = [];

// One browser for the whole file (starting one is slow); every scenario
// reloads the page in the language it needs, which also empties the stores.
beforeAll(async () => {
  app = await openApp();
  page = app.page;
  page.on('pageerror', (e) => pageErrors.push(e.message));
});

afterAll(async () => {
  await app?.close();
});

async function start(lang: 'he' | 'en' = 'en') {
  await page.evaluate((l) => localStorage.setItem('quillo.lang', l), lang);
  await page.reload();
}

/** Opens a file through whichever open button the screen offers, using the
 *  browser's file chooser. */
async function choose(file: string) {
  const button = page
    .getByRole('button', { name: /^(Open a PDF|Open another file|Open a file|פתיחת קובץ)/ })
    .first();
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), button.click()]);
  await chooser.setFiles(file);
  // The title names the file as soon as it starts loading.
  await page.waitForFunction((name) => document.title === `${name} — Quillo`, file.split('/').pop()!);
  // Let the screen catch up with the store, so no earlier outcome is read.
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
}

type Outcome = 'ready' | 'password' | 'error';

/** Waits for the load to settle and says how it ended: the viewer, the
 *  password dialog, or an error text outside the toasts (an earlier file's
 *  toast may still be showing). */
async function outcome(timeout = 30_000): Promise<Outcome> {
  const handle = await page.waitForFunction(
    () => {
      if (document.querySelector('[data-viewer] .pdf-page')) return 'ready';
      const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const text = node.textContent ?? '';
        if (node.parentElement?.closest('[aria-live]')) continue;
        if (text === 'This file is password-protected') return 'password';
        if (text === 'The file is damaged or not a PDF' || text === "The file couldn't be opened") return 'error';
      }
      return null;
    },
    null,
    { timeout, polling: 100 },
  );
  return (await handle.jsonValue()) as Outcome;
}

/** Centre of the viewer in page terms: page number and fractions down and
 *  across the content. */
async function viewCentre() {
  return page.evaluate(() => {
    const viewer = document.querySelector<HTMLElement>('[data-viewer]')!;
    const y = viewer.scrollTop + viewer.clientHeight / 2;
    const pages = [...viewer.querySelectorAll<HTMLElement>('.pdf-page')];
    const hit = pages.find((p) => p.offsetTop <= y && y < p.offsetTop + p.offsetHeight)!;
    const content = viewer.firstElementChild as HTMLElement;
    return {
      page: Number(hit.dataset.page),
      down: (y - hit.offsetTop) / hit.offsetHeight,
      across: (viewer.scrollLeft + viewer.clientWidth / 2) / content.offsetWidth,
      width: hit.offsetWidth,
    };
  });
}

const scrollViewerTo = (top: number) =>
  page.evaluate((t) => {
    document.querySelector<HTMLElement>('[data-viewer]')!.scrollTop = t;
  }, top);

const pageTop = (n: number) =>
  page.evaluate((k) => document.querySelector<HTMLElement>(`.pdf-page[data-page="${k}"]`)!.offsetTop, n);

describe('the sample document', () => {
  it.each([
    ['en', 'Try a sample document', 'Sample document.pdf'],
    ['he', 'לנסות עם מסמך לדוגמה', 'מסמך לדוגמה.pdf'],
  ] as const)('opens in %s with rendered pages and selectable Hebrew text', async (lang, button, name) => {
    await start(lang);
    await page.getByRole('button', { name: button }).click();
    await page.waitForSelector('.pdf-page[data-page="1"] canvas');
    expect(await page.locator('.pdf-page').count()).toBe(2);
    expect(await page.title()).toBe(`${name} — Quillo`);
    expect(await page.locator('[data-viewer]').getAttribute('dir')).toBe('ltr');
    const text = await page.locator('.pdf-page[data-page="1"] .textLayer').innerText();
    expect(text).toContain('הסכם למתן שירותי עיצוב');
    expect(text).toContain('Quillo');
    await page.screenshot({ path: `/tmp/documents-sample-${lang}.png` });
  });
});

describe('a long document', () => {
  beforeAll(async () => {
    await start('en');
    await choose(join(CORPUS, 'pdfjs_tracemonkey.pdf'));
    expect(await outcome()).toBe('ready');
    await page.waitForSelector('.pdf-page[data-page="1"] canvas');
  });

  it('follows the current page while scrolling and navigates from thumbnails', async () => {
    await scrollViewerTo((await pageTop(5)) + 20);
    await page.waitForSelector('[data-thumb="5"][aria-current="page"]');

    await page.locator('[data-thumb="9"]').click();
    await page.waitForSelector('[data-thumb="9"][aria-current="page"]');
    const offset = await page.evaluate(() => {
      const viewer = document.querySelector<HTMLElement>('[data-viewer]')!;
      const target = document.querySelector<HTMLElement>('.pdf-page[data-page="9"]')!;
      return target.getBoundingClientRect().top - viewer.getBoundingClientRect().top;
    });
    expect(offset).toBeCloseTo(10, 0);
    // The strip keeps the current thumbnail in sight.
    const thumbVisible = await page.evaluate(() => {
      const thumb = document.querySelector('[data-thumb="9"]')!.getBoundingClientRect();
      const strip = document.querySelector('[data-thumb="9"]')!.parentElement!.getBoundingClientRect();
      return thumb.top >= strip.top - 1 && thumb.bottom <= strip.bottom + 1;
    });
    expect(thumbVisible).toBe(true);
  });

  it('drops far canvases but keeps their text selectable, and draws them again on return', async () => {
    await page.locator('[data-thumb="1"]').click();
    await page.waitForSelector('.pdf-page[data-page="1"] .textLayer span');
    await page.locator('[data-thumb="9"]').click();
    await page.waitForFunction(() => !document.querySelector('.pdf-page[data-page="1"] canvas'));
    expect(await page.locator('.pdf-page[data-page="1"] .textLayer span').count()).toBeGreaterThan(20);
    const selected = await page.evaluate(() => {
      const layer = document.querySelector('.pdf-page[data-page="1"] .textLayer')!;
      const range = document.createRange();
      range.selectNodeContents(layer);
      getSelection()!.removeAllRanges();
      getSelection()!.addRange(range);
      return getSelection()!.toString();
    });
    expect(selected).toContain('Trace-based');
    await page.locator('[data-thumb="1"]').click();
    await page.waitForSelector('.pdf-page[data-page="1"] canvas');
  });

  it('keeps the point at the centre in place when zooming with Ctrl + wheel', async () => {
    await scrollViewerTo((await pageTop(3)) + 300);
    await page.waitForTimeout(100);
    const before = await viewCentre();
    const box = (await page.locator('[data-viewer]').boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.keyboard.down('Control');
    await page.mouse.wheel(0, -100);
    await page.keyboard.up('Control');
    await page.waitForFunction((w) => {
      const p = document.querySelector<HTMLElement>('.pdf-page[data-page="3"]');
      return p && Math.abs(p.offsetWidth - w * Math.exp(0.25)) < 2;
    }, before.width);
    const after = await viewCentre();
    expect(after.page).toBe(before.page);
    expect(after.down).toBeCloseTo(before.down, 2);
    expect(after.across).toBeCloseTo(before.across, 2);
    // The page is drawn again at the new factor after the short delay.
    await page.waitForFunction(() => {
      const p = document.querySelector<HTMLElement>('.pdf-page[data-page="3"]')!;
      const c = p.querySelector('canvas');
      return c && Math.abs(c.width / devicePixelRatio - p.offsetWidth) < 2;
    });
  });
});

describe('protected and broken files', () => {
  it('asks for the password, refuses a wrong one and opens with the right one', async () => {
    await start('en');
    await choose(join(CORPUS, 'enc_aes256_user.pdf'));
    expect(await outcome()).toBe('password');
    expect(await page.getByText('Wrong password').count()).toBe(0);
    const input = page.locator('input[type="password"]');
    await input.fill('not it');
    await input.press('Enter');
    await page.getByText('Wrong password').waitFor();
    expect(await input.inputValue()).toBe('');
    await input.fill('aes256');
    await page.getByRole('button', { name: 'Open', exact: true }).click();
    expect(await outcome()).toBe('ready');
    await page.waitForSelector('.pdf-page[data-page="1"] canvas');
  });

  it('shows a text file named .pdf as damaged', async () => {
    await start('he');
    await choose(join(CORPUS, 'dmg_text_file.pdf'));
    await page.getByText('הקובץ פגום או שאינו קובץ PDF').first().waitFor();
    await page.screenshot({ path: '/tmp/documents-damaged-he.png' });
  });
});

describe('a document of hundreds of pages', () => {
  it('mounts only the pages and thumbnails around the view, and reaches the last page', async () => {
    await start('en');
    await choose(join(CORPUS, 'gen_pages_300.pdf'));
    expect(await outcome()).toBe('ready');
    await page.waitForSelector('.pdf-page[data-page="1"] canvas');
    expect(await page.locator('.q-page-count').innerText()).toBe('/ 300');
    const mounted = () =>
      page.evaluate(() => ({
        pages: [...document.querySelectorAll<HTMLElement>('.pdf-page')].map((p) => Number(p.dataset.page)),
        thumbs: document.querySelectorAll('[data-thumb]').length,
      }));
    const atTop = await mounted();
    expect(atTop.pages.length).toBeLessThan(60);
    expect(atTop.thumbs).toBeLessThan(80);
    expect(atTop.pages[0]).toBe(1);

    // The last page by the page number field, as a user would.
    await page.getByRole('textbox', { name: 'Page number' }).fill('300');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.pdf-page[data-page="300"] canvas');
    await page.waitForSelector('[data-thumb="300"][aria-current="page"]');
    const atEnd = await mounted();
    expect(atEnd.pages).not.toContain(1);
    expect(atEnd.pages).toContain(300);
    // The content still holds every page: the scroll height did not shrink.
    const { scrollHeight, pageTop } = await page.evaluate(() => ({
      scrollHeight: document.querySelector('[data-viewer]')!.scrollHeight,
      pageTop: document.querySelector<HTMLElement>('.pdf-page[data-page="300"]')!.offsetTop,
    }));
    expect(pageTop).toBeGreaterThan(scrollHeight * 0.99 - 2000);
    expect(pageErrors).toEqual([]);
  });

  it('draws no page or thumbnail a fast scroll only passes, and draws where it stops', async () => {
    await start('en');
    await choose(join(CORPUS, 'gen_pages_300.pdf'));
    expect(await outcome()).toBe('ready');
    await page.waitForSelector('.pdf-page[data-page="1"] canvas');
    await page.waitForSelector('[data-thumb="1"] canvas[width]');
    // Every page that gets a canvas, and every thumbnail that gets drawn.
    await page.evaluate(() => {
      const drawn = { pages: new Set<string>(), thumbs: new Set<string>() };
      (window as unknown as { drawn: typeof drawn }).drawn = drawn;
      new MutationObserver((records) => {
        for (const r of records) {
          const el = r.target as HTMLElement;
          if (r.type === 'childList' && el.classList.contains('pdf-page-holder') && el.querySelector('canvas'))
            drawn.pages.add(el.closest<HTMLElement>('.pdf-page')!.dataset.page!);
          if (r.type === 'attributes' && el.closest('[data-thumb]'))
            drawn.thumbs.add(el.closest<HTMLElement>('[data-thumb]')!.dataset.thumb!);
        }
      }).observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ['width'] });
    });
    await page.evaluate(async () => {
      const viewer = document.querySelector<HTMLElement>('[data-viewer]')!;
      while (viewer.scrollTop + viewer.clientHeight < viewer.scrollHeight - 1) {
        viewer.scrollTop += 3 * viewer.clientHeight;
        await new Promise((done) => setTimeout(done, 30));
      }
    });
    await page.waitForSelector('.pdf-page[data-page="300"] canvas');
    await page.waitForSelector('[data-thumb="300"] canvas[width]');
    const drawn = await page.evaluate(() => {
      const { pages, thumbs } = (window as unknown as { drawn: { pages: Set<string>; thumbs: Set<string> } }).drawn;
      return { pages: [...pages].map(Number), thumbs: [...thumbs].map(Number) };
    });
    // The pages and thumbnails around the end; of the 300 passed, at most the
    // few a stall of this busy machine held in view longer than a pass-by.
    expect(drawn.pages).toContain(300);
    expect(drawn.pages.length).toBeLessThan(30);
    expect(drawn.thumbs.length).toBeLessThan(60);

    // A slow scroll draws every page it comes to.
    await page.evaluate(() => (document.querySelector<HTMLElement>('[data-viewer]')!.scrollTop = 0));
    await page.waitForSelector('.pdf-page[data-page="1"] canvas');
    for (let step = 0; step < 6; step++) {
      await page.mouse.move(640, 400);
      await page.mouse.wheel(0, 500);
      await page.waitForTimeout(150);
    }
    const shown = await page.evaluate(() => {
      const viewer = document.querySelector<HTMLElement>('[data-viewer]')!;
      const box = viewer.getBoundingClientRect();
      return [...document.querySelectorAll<HTMLElement>('.pdf-page')]
        .filter((p) => {
          const r = p.getBoundingClientRect();
          return r.bottom > box.top && r.top < box.bottom;
        })
        .map((p) => p.dataset.page!);
    });
    expect(shown.length).toBeGreaterThan(0);
    for (const n of shown) await page.waitForSelector(`.pdf-page[data-page="${n}"] canvas`, { timeout: 5000 });
    expect(pageErrors).toEqual([]);
  });
});

describe('every file of the corpus', () => {
  const rows = readFileSync(join(CORPUS, 'MANIFEST.tsv'), 'utf8')
    .trim()
    .split('\n')
    .slice(1)
    .map((line) => line.split('\t'))
    .map((cells) => ({
      file: cells[0],
      encrypted: cells[3],
      kinds: cells[5].split(';'),
      pdfjs: cells[12],
      pages: Number(cells[13]),
    }));

  it('ends every file in ready, password or error without crashing', { timeout: 15 * 60_000 }, async () => {
    await start('en');
    pageErrors.length = 0;
    const seen: Record<string, Outcome> = {};
    for (const row of rows) {
      await choose(join(CORPUS, row.file));
      const result = await outcome();
      seen[row.file] = result;
      if (result === 'ready' && row.pages) {
        // Only pages near the view are mounted; the page count is the toolbar's.
        expect(await page.locator('.q-page-count').innerText(), row.file).toBe(`/ ${row.pages}`);
        const mounted = await page.locator('.pdf-page').count();
        expect(mounted, row.file).toBeGreaterThan(0);
        expect(mounted, row.file).toBeLessThanOrEqual(row.pages);
      }
      if (result === 'password') await page.keyboard.press('Escape');
    }
    for (const row of rows) {
      // Damaged files that PDF.js can parse may still fail when every page
      // is read (a page tree that loops); both outcomes are fine for them.
      const allowed: Outcome[] =
        row.encrypted.startsWith('user:') || row.pdfjs.startsWith('fail:Password')
          ? ['password']
          : row.pdfjs.startsWith('fail')
            ? ['error']
            : row.kinds.includes('damaged')
              ? ['ready', 'error']
              : ['ready'];
      expect(allowed, row.file).toContain(seen[row.file]);
    }
    expect(pageErrors).toEqual([]);
  });
});
