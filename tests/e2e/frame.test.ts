// The application frame in Chromium: window keys, dropping files, the page
// indicator, the zoom and export menus, and the password prompt.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import type { Stamp } from '@/document/types';
import { CORPUS, openApp, type App } from './harness';
import { buildFramePage, FRAME_DOCUMENT, FRAME_PAGES_DOCUMENT } from './frame-page/build';

type Stores = typeof import('@/document/DocumentStore') & typeof import('@/viewer/ViewStore') & typeof import('@/foundation/platform');
declare const stores: { DocumentStore: Stores['DocumentStore']; ViewStore: Stores['ViewStore']; platform: Stores['platform'] };
declare global {
  interface Window {
    lastKey?: { key: string; prevented: boolean };
  }
}

let app: App | undefined;
let page: Page;
// Built on first use, once for the whole file.
let framePage: Promise<string> | undefined;
const framePageDist = () => (framePage ??= buildFramePage());

afterAll(async () => {
  await app?.close();
});

async function start(options: { lang?: 'he' | 'en'; dist?: string; path?: string; viewport?: { width: number; height: number } } = {}) {
  await app?.close();
  app = await openApp({ lang: 'en', ...options });
  page = app.page;
  await page.waitForSelector('header');
  // Registered after the frame's own listener, so it sees what the frame did.
  await page.evaluate(() =>
    window.addEventListener('keydown', (e) => (window.lastKey = { key: e.key, prevented: e.defaultPrevented })),
  );
}

async function choose(file: string) {
  const button = page.getByRole('button', { name: /^(Open a PDF|Open another file|Open a file)/ }).first();
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), button.click()]);
  await chooser.setFiles(join(CORPUS, file));
}

async function openReady(file: string) {
  await choose(file);
  await page.locator('[data-viewer] .pdf-page').first().waitFor();
}

const startScreen = () => page.getByRole('heading', { name: 'View and sign PDFs' });
const passwordDialog = () => page.getByRole('dialog', { name: 'This file is password-protected' });
const lastKey = () => page.evaluate(() => window.lastKey);

describe('Command keys', () => {
  beforeAll(() => start());

  it('Ctrl+S does nothing on the start screen, while loading and at the password prompt', async () => {
    // The bare header: home (named with the product name it shows) and the language toggle.
    expect(await page.locator('header button').evaluateAll((bs) => bs.map((b) => b.getAttribute('aria-label')))).toEqual([
      'Quillo, Home',
      'מעבר לעברית',
    ]);
    await page.keyboard.press('Control+s');
    expect(await lastKey()).toEqual({ key: 's', prevented: false });
    await expect(startScreen().isVisible()).resolves.toBe(true);

    // Press it the moment the spinner of a loading document appears.
    await page.evaluate(() => {
      window.lastKey = undefined;
      const seen = new MutationObserver(() => {
        if (!document.querySelector('[aria-busy="true"]')) return;
        seen.disconnect();
        const e = new KeyboardEvent('keydown', { key: 's', ctrlKey: true, bubbles: true, cancelable: true });
        document.body.dispatchEvent(e);
        const header = document.querySelector('header')!;
        (window as unknown as { loadingHeader: unknown }).loadingHeader = {
          name: header.querySelector('[title="enc_aes256_user.pdf"]') !== null,
          pagesDisabled: header.querySelector<HTMLButtonElement>('button[aria-label="Pages"]')?.disabled,
          toolbar: header.querySelector('[aria-label="Page number"]') !== null,
        };
      });
      seen.observe(document.body, { childList: true, subtree: true });
    });
    await choose('enc_aes256_user.pdf');
    await passwordDialog().waitFor();
    expect(await lastKey()).toEqual({ key: 's', prevented: false });
    // While loading the header names the file, its pages button waits, and no toolbar shows.
    expect(await page.evaluate(() => (window as unknown as { loadingHeader: unknown }).loadingHeader)).toEqual({
      name: true,
      pagesDisabled: true,
      toolbar: false,
    });

    await page.keyboard.press('Control+s');
    expect(await lastKey()).toEqual({ key: 's', prevented: false });
    await expect(page.locator('.q-busy-pill').count()).resolves.toBe(0);
    await expect(passwordDialog().isVisible()).resolves.toBe(true);
  });

  it('Ctrl+W closes the document even while the password dialog is open', async () => {
    await passwordDialog().waitFor();
    await page.keyboard.press('Control+w');
    await startScreen().waitFor();
    expect(await passwordDialog().count()).toBe(0);
    expect(await page.title()).toBe('Quillo');
  });

  it('Ctrl+0 acts once a document is ready and takes the key', async () => {
    await openReady('pdfjs_tracemonkey.pdf');
    await page.keyboard.press('Control+0');
    expect(await lastKey()).toEqual({ key: '0', prevented: true });
    await expect(page.locator('.q-zoom-value').textContent()).resolves.toBe('100%');
  });
});

describe('the web variant', () => {
  beforeAll(() => start());

  it('shows no cloud: the account card points to the site and nothing asks the server', async () => {
    const requests: string[] = [];
    page.on('request', (r) => requests.push(r.url()));
    const card = page.locator('.q-account-card');
    await expect(card.getByRole('heading').textContent()).resolves.toBe('Quillo cloud');
    const href = await card.getByRole('link', { name: 'Open Quillo' }).getAttribute('href');
    expect(href).toMatch(/^https:\/\/[^/]+\.example$/);
    expect(await page.locator('input[name=email], input[type=password], .q-avatar').count()).toBe(0);
    expect(await page.getByText('Sign in to Quillo').count()).toBe(0);
    // The card is as tall as what it says, not the column it stands in.
    const box = (await card.boundingBox())!;
    const link = (await card.getByRole('link', { name: 'Open Quillo' }).boundingBox())!;
    expect(box.height).toBeLessThan((await page.locator('.q-start-side').boundingBox())!.height - 100);
    expect(box.y + box.height - (link.y + link.height)).toBeLessThan(60);
    // The desktop app it mentions is the one this project ships.
    await expect(page.locator('.q-start-note').textContent()).resolves.toBe(
      'There is also a desktop app (Linux) that opens PDFs straight from your folders.',
    );
    await page.reload();
    await page.waitForSelector('header');
    const origin = new URL(page.url()).origin;
    expect(requests.filter((u) => !u.startsWith(origin) && !u.startsWith('data:') && !u.startsWith('blob:'))).toEqual([]);
  });
});

describe('the header toolbar', () => {
  beforeAll(async () => {
    await start();
    await openReady('pdfjs_tracemonkey.pdf');
  });

  const pageInput = () => page.getByRole('textbox', { name: 'Page number' });

  it('the page indicator ignores what is not a page and jumps to one that is', async () => {
    await expect(page.locator('.q-page-indicator').textContent()).resolves.toContain('/ 14');
    const top = () => page.locator('[data-viewer]').evaluate((v) => v.scrollTop);
    const before = await top();
    for (const typed of ['0', 'abc', '15']) {
      await pageInput().click();
      // The whole number is selected on focus, so typing replaces it.
      await page.keyboard.type(typed);
      await page.keyboard.press('Tab');
      await expect(pageInput().inputValue()).resolves.toBe('1');
      expect(await top()).toBe(before);
    }
    await pageInput().click();
    await page.keyboard.type('x7');
    await expect(pageInput().inputValue()).resolves.toBe('7');
    await page.keyboard.press('Escape');
    await expect(pageInput().inputValue()).resolves.toBe('1');
    expect(await top()).toBe(before);

    await pageInput().click();
    await page.keyboard.type('7');
    await page.keyboard.press('Enter');
    await expect.poll(() => pageInput().inputValue(), { timeout: 15_000 }).toBe('7');
    expect(await top()).toBeGreaterThan(before);
  });

  it('the export menu names the current page and offers all pages', async () => {
    await page.getByRole('button', { name: 'Save & export' }).click();
    expect(await page.getByRole('menuitem').allTextContents()).toEqual([
      'Copy (PDF)Ctrl+S',
      'PNG · Page 7.png',
      'PNG · All pages.zip',
      'JPEG · Page 7.jpg',
      'JPEG · All pages.zip',
      "The document's text.txt",
    ]);
    await page.keyboard.press('Escape');
  });

  it('the zoom menu marks "Fit width" at 100% in fit-width mode and "100%" only in custom mode', async () => {
    // Size the window so that fit-width resolves to exactly 100%.
    // Its pages are 612 points wide; fit-width leaves 56 pixels beside them.
    const clientWidth = await page.locator('[data-viewer]').evaluate((v) => v.clientWidth);
    const size = page.viewportSize()!;
    await page.setViewportSize({ width: size.width + 612 + 56 - clientWidth, height: size.height });
    await expect.poll(() => page.locator('.q-zoom-value').textContent(), { timeout: 15_000 }).toBe('100%');

    const marked = () => page.locator('[role="menuitem"][aria-current="true"]').allTextContents();
    await page.locator('.q-zoom-value').click();
    expect(await marked()).toEqual(['Fit width']);
    await page.getByRole('menuitem', { name: '100%' }).click();
    expect(await page.getByRole('menuitem').count()).toBe(0);
    await page.locator('.q-zoom-value').click();
    expect(await marked()).toEqual(['100%']);
    await page.keyboard.press('Escape');
    expect(await page.getByRole('menuitem').count()).toBe(0);
  });

  it('"Send for others to sign" continues on the Quillo site', async () => {
    await page.context().route('https://**', (route) => route.fulfill({ body: 'Quillo' }));
    await page.getByRole('button', { name: 'Sign', exact: true }).click();
    const [site] = await Promise.all([
      page.context().waitForEvent('page'),
      page.getByRole('menuitem', { name: /Send for others to sign/ }).click(),
    ]);
    await site.waitForLoadState();
    expect(site.url()).toMatch(/^https:\/\/[^/]+\/$/);
    await site.close();
    await page.getByText('Continue in Quillo').waitFor();
    await page.getByText('Upload the file there and send it for signature').waitFor();
  });

  it("a one-page document's export menu has neither page numbers nor all pages", async () => {
    await openReady('ar_mixed.pdf');
    await page.getByRole('button', { name: 'Save & export' }).click();
    expect(await page.getByRole('menuitem').allTextContents()).toEqual([
      'Copy (PDF)Ctrl+S',
      'PNG.png',
      'JPEG.jpg',
      "The document's text.txt",
    ]);
    await page.keyboard.press('Escape');
  });
});

describe('the password dialog', () => {
  beforeAll(() => start());

  it('says "Wrong password" only after a rejection, empties the input each time, and opens with the right one', async () => {
    await choose('enc_aes256_user.pdf');
    await passwordDialog().waitFor();
    const input = passwordDialog().locator('input[type="password"]');
    const open = passwordDialog().getByRole('button', { name: 'Open' });
    expect(await page.evaluate(() => document.activeElement?.getAttribute('type'))).toBe('password');
    expect(await passwordDialog().getByText('Wrong password').count()).toBe(0);
    expect(await open.isDisabled()).toBe(true);

    await input.fill('not it');
    await page.keyboard.press('Enter');
    await passwordDialog().getByText('Wrong password').waitFor();
    await expect(input.inputValue()).resolves.toBe('');
    expect(await open.isDisabled()).toBe(true);

    await input.fill('aes256');
    await open.click();
    await page.locator('[data-viewer] .pdf-page').first().waitFor();
    expect(await passwordDialog().count()).toBe(0);
  });

  it('Escape and the backdrop cancel back to the start screen', async () => {
    for (const cancel of [() => page.keyboard.press('Escape'), () => page.mouse.click(5, 300)]) {
      await choose('enc_aes256_user.pdf');
      await passwordDialog().waitFor();
      await cancel();
      await startScreen().waitFor();
      expect(await passwordDialog().count()).toBe(0);
    }
  });
});

describe('dropping files', () => {
  beforeAll(() => start());

  /** Dispatches a drag of the given files (or text) into the window and drops it. */
  function drop(files: { name: string; type: string; base64: string }[], text?: string, finish: 'drop' | 'leave' | 'none' = 'drop') {
    return page.evaluate(
      async ({ files, text, finish }) => {
        const data = new DataTransfer();
        for (const f of files) {
          const bytes = Uint8Array.from(atob(f.base64), (c) => c.charCodeAt(0));
          data.items.add(new File([bytes], f.name, { type: f.type }));
        }
        if (text) data.setData('text/plain', text);
        const target = document.querySelector('header')!;
        const fire = (type: string) => target.dispatchEvent(new DragEvent(type, { dataTransfer: data, bubbles: true, cancelable: true }));
        fire('dragenter');
        fire('dragover');
        await new Promise(requestAnimationFrame);
        const shown = !!document.querySelector('[data-drop-overlay]');
        if (finish === 'drop') fire('drop');
        if (finish === 'leave') fire('dragleave');
        return shown;
      },
      { files, text, finish },
    );
  }

  const pdf = { name: 'tracemonkey.pdf', type: 'application/pdf', base64: readFileSync(join(CORPUS, 'pdfjs_tracemonkey.pdf')).toString('base64') };
  const png = { name: 'photo.png', type: 'image/png', base64: 'iVBORw0KGgo=' };

  it('shows the overlay only for files, letting presses through, and hides it when the drag leaves', async () => {
    expect(await drop([], 'some text', 'none')).toBe(false);
    expect(await drop([png], undefined, 'none')).toBe(true);
    await expect(page.locator('[data-drop-overlay]').evaluate((el) => getComputedStyle(el).pointerEvents)).resolves.toBe('none');
    await expect(page.getByText('Drop to open the file').isVisible()).resolves.toBe(true);
    await page.evaluate(() => {
      const data = new DataTransfer();
      data.items.add(new File(['x'], 'a.png'));
      document.querySelector('header')!.dispatchEvent(new DragEvent('dragleave', { dataTransfer: data, bubbles: true }));
    });
    await expect.poll(() => page.locator('[data-drop-overlay]').count(), { timeout: 15_000 }).toBe(0);
  });

  it('a PNG alone is refused with a message', async () => {
    await drop([png]);
    await page.getByText('Only PDF files can be opened').waitFor();
    await expect.poll(() => page.locator('[data-drop-overlay]').count(), { timeout: 15_000 }).toBe(0);
    await expect(startScreen().isVisible()).resolves.toBe(true);
  });

  it('a PNG dropped with a PDF opens the PDF', async () => {
    await drop([png, pdf]);
    await page.locator('[data-viewer] .pdf-page').first().waitFor();
    expect(await page.title()).toBe('tracemonkey.pdf — Quillo');
  });
});

describe('stamp keys in the frame', () => {
  let dist: string;
  beforeAll(async () => {
    dist = await framePageDist();
  });

  async function openWithStamp(stamp: Partial<Stamp>) {
    await start({ dist, path: `/?pdf=${FRAME_DOCUMENT}` });
    await page.locator('[data-viewer] .pdf-page').first().waitFor();
    return page.evaluate(
      (stamp) =>
        stores.DocumentStore.addStamp({ page: 1, kind: 'signature', x: 100, y: 100, width: 120, height: 40, image: 'data:image/png;base64,iVBORw0KGgo=', ratio: 3, ...stamp }),
      stamp,
    );
  }

  const stampOf = (id: string) => page.evaluate((id) => stores.DocumentStore.get().stamps.find((s) => s.id === id) ?? null, id);

  it('Shift + Right stops at the page edge; Alt + Ctrl + arrow moves like a plain arrow', async () => {
    const id = await openWithStamp({ x: 460 });
    await page.keyboard.press('Shift+ArrowRight');
    expect(await stampOf(id)).toMatchObject({ x: 470, y: 100 });
    await page.keyboard.press('Shift+ArrowRight');
    await page.keyboard.press('Shift+ArrowRight');
    const width = await page.evaluate(() => stores.DocumentStore.get().sizes[0].width);
    expect((await stampOf(id))!.x).toBe(width - 120);
    await page.keyboard.press('Alt+Control+ArrowDown');
    expect(await stampOf(id)).toMatchObject({ y: 101 });
    expect(await lastKey()).toEqual({ key: 'ArrowDown', prevented: true });
  });

  it('Backspace removes a selected image stamp, but not while a dialog is open', async () => {
    const id = await openWithStamp({});
    await choose('enc_aes256_user.pdf');
    await page.evaluate((id) => stores.DocumentStore.select(id), id);
    // A question is open over the document: the stamp keys wait.
    await page.getByRole('dialog').waitFor();
    await page.keyboard.press('Backspace');
    expect(await stampOf(id)).not.toBeNull();
    await page.getByRole('dialog').getByRole('button', { name: 'Cancel' }).click();
    // That press landed outside the stamp and cleared the selection.
    expect(await page.evaluate(() => stores.DocumentStore.get().selectedId)).toBeNull();
    await page.evaluate((id) => stores.DocumentStore.select(id), id);
    await page.keyboard.press('Backspace');
    expect(await stampOf(id)).toBeNull();
  });

  it('Delete while typing in a text box edits the text and keeps the box', async () => {
    const id = await openWithStamp({ kind: 'textbox', image: '', ratio: 0, text: 'abc', fontSize: 12, dir: 'ltr', width: 150, height: 20 });
    const area = page.locator(`[data-stamp-id="${id}"] textarea`);
    await area.click();
    await page.keyboard.press('End');
    await page.keyboard.press('Backspace');
    await page.keyboard.press('Home');
    await page.keyboard.press('Delete');
    expect(await stampOf(id)).toMatchObject({ text: 'b' });
  });

  it('pressing outside a stamp deselects it; pressing on it does not', async () => {
    const id = await openWithStamp({});
    const box = (await page.locator(`[data-stamp-id="${id}"]`).boundingBox())!;
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    expect(await page.evaluate(() => stores.DocumentStore.get().selectedId)).toBe(id);
    await page.mouse.click(box.x + box.width / 2, box.y + box.height + 200);
    expect(await page.evaluate(() => stores.DocumentStore.get().selectedId)).toBeNull();
  });
});

describe('saving the signed copy', () => {
  it('keeps the view, the page field, the thumbnails and the export menu on the page the user was on', async () => {
    const dist = await framePageDist();
    await start({ dist, path: `/?pdf=${FRAME_PAGES_DOCUMENT}` });
    await page.locator('[data-viewer] .pdf-page').first().waitFor();
    const pageInput = page.getByRole('textbox', { name: 'Page number' });
    await pageInput.click();
    await page.keyboard.type('5');
    await page.keyboard.press('Enter');
    await expect.poll(() => pageInput.inputValue(), { timeout: 15_000 }).toBe('5');
    const topOfFive = await page.locator('[data-viewer]').evaluate((v) => v.scrollTop);
    await page.evaluate(() => {
      stores.platform.saveFile = async (_bytes, name) => ({ name });
      stores.DocumentStore.addStamp({ page: 5, kind: 'signature', x: 100, y: 100, width: 120, height: 40, image: 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', ratio: 3 });
    });
    await page.keyboard.press('Control+s');
    await expect.poll(() => page.evaluate(() => stores.DocumentStore.get().file?.name), { timeout: 30_000 }).toMatch(/signed/);
    await page.locator('[data-viewer] .pdf-page').first().waitFor();
    // Give a stray scroll a few frames to land before looking.
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const top = await page.locator('[data-viewer]').evaluate((v) => v.scrollTop);
    expect(Math.abs(top - topOfFive)).toBeLessThan(2);
    await expect(pageInput.inputValue()).resolves.toBe('5');
    await expect(page.locator('[data-thumb][aria-current="page"]').getAttribute('data-thumb')).resolves.toBe('5');
    await page.getByRole('button', { name: 'Save & export' }).click();
    await expect(page.getByRole('menuitem', { name: /PNG · Page 5/ }).count()).resolves.toBe(1);
    await page.keyboard.press('Escape');
  });
});
