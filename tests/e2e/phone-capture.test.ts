// The From phone tab against the real capture service, with a second browser
// page at a phone's size, touch only, acting as the phone.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import qrcode from 'qrcode-generator';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { startCaptureService, type CaptureService } from '../../devservices/capture/server';
import { blankPng, dataUrl, makePng } from '../../ui/document/testing/pdfTools';
import { openApp, type App } from './harness';
import { buildSignaturesPage } from './signatures-page/build';

interface Seen {
  method: string;
  path: string;
  authorization?: string;
}

let dist: string;
let dataDir: string;
let service: CaptureService;
let port = 0;
let seen: Seen[] = [];
/** Added before every poll's answer while set. */
let pollDelay = 0;
/** Polls answer 500 while set. */
let pollsFail = false;
let pollsInFlight = 0;
let mostPollsInFlight = 0;

/** (Re)starts the service on the port the page was built for. */
async function startService(lifeSeconds = 600) {
  await service?.close();
  service = await startCaptureService({
    dataDir,
    port,
    lifeSeconds,
    async onRequest(r) {
      seen.push(r);
      if (r.method !== 'GET' || !r.path.startsWith('/api/')) return;
      if (pollsFail) throw new Error('poll refused for the test');
      pollsInFlight += 1;
      mostPollsInFlight = Math.max(mostPollsInFlight, pollsInFlight);
      try {
        if (pollDelay) await new Promise((ok) => setTimeout(ok, pollDelay));
      } finally {
        pollsInFlight -= 1;
      }
    },
  });
  port = Number(new URL(service.url).port);
}

beforeAll(async () => {
  dataDir = mkdtempSync(join(tmpdir(), 'quillo-capture-e2e-'));
  await startService();
  const before = process.env.QUILLO_CAPTURE_URL;
  process.env.QUILLO_CAPTURE_URL = service.url;
  try {
    dist = await buildSignaturesPage();
  } finally {
    if (before === undefined) delete process.env.QUILLO_CAPTURE_URL;
    else process.env.QUILLO_CAPTURE_URL = before;
  }
}, 180_000);

afterAll(async () => {
  await service?.close();
  rmSync(dataDir, { recursive: true, force: true });
});

let app: App | undefined;
let phoneContext: BrowserContext | undefined;
let page: Page;

afterEach(async () => {
  pollDelay = 0;
  pollsFail = false;
  mostPollsInFlight = 0;
  await phoneContext?.close();
  phoneContext = undefined;
  await app?.close();
  app = undefined;
  await startService();
  seen = [];
});

async function openPhoneTab(lang: 'he' | 'en', beforeTab?: () => Promise<void>) {
  app = await openApp({ dist, path: '/?view=dialog&phone=live', lang });
  page = app.page;
  await beforeTab?.();
  await page.getByRole('tab', { name: lang === 'he' ? 'מהטלפון' : 'From phone' }).click();
  return waitForCode();
}

/** The shown session: its address (from the QR code) and id. */
async function waitForCode(previous?: string) {
  const qr = page.locator('.q-phone-qr');
  await expect.poll(async () => (await qr.count()) && qr.getAttribute('data-capture-url'), { timeout: 20_000 }).not.toBe(
    previous ?? 0,
  );
  const url = (await qr.getAttribute('data-capture-url'))!;
  expect(qrCarries(await qr.innerHTML(), url)).toBe(true);
  return { url, id: new URL(url).pathname.split('/').pop()! };
}

/** The drawn modules are exactly the level-M code of `address` inside a
 *  one-module quiet zone. */
function qrCarries(svg: string, address: string): boolean {
  const size = Number(/viewBox="0 0 (\d+) \d+"/.exec(svg)?.[1]);
  const drawn = new Set([...svg.matchAll(/M(\d+) (\d+)h1v1h-1z/g)].map((m) => `${m[1]},${m[2]}`));
  const code = qrcode(0, 'M');
  code.addData(String.fromCharCode(...new TextEncoder().encode(address)), 'Byte');
  code.make();
  const n = code.getModuleCount();
  if (size !== n + 2) return false;
  const wanted = new Set<string>();
  for (let r = 0; r < n; r++) for (let c = 0; c < n; c++) if (code.isDark(r, c)) wanted.add(`${c + 1},${r + 1}`);
  return drawn.size === wanted.size && [...wanted].every((m) => drawn.has(m));
}

const pollsOf = (id: string) => seen.filter((r) => r.method === 'GET' && r.path === `/api/capture/${id}`);
const deletesOf = (id: string) => seen.filter((r) => r.method === 'DELETE' && r.path === `/api/capture/${id}`);

async function openPhone(url: string, locale: string) {
  phoneContext = await app!.browser.newContext({
    viewport: { width: 360, height: 740 },
    deviceScaleFactor: 3,
    isMobile: true,
    hasTouch: true,
    locale,
  });
  const phone = await phoneContext.newPage();
  phone.on('pageerror', (e) => console.error('phone page error:', e.message));
  await phone.goto(url);
  return phone;
}

/** One finger stroke across the pad, as touch events only. */
async function drawWithFinger(phone: Page) {
  const box = (await phone.locator('#canvas').boundingBox())!;
  const cdp = await phoneContext!.newCDPSession(phone);
  const at = (fx: number, fy: number) => [{ x: box.x + box.width * fx, y: box.y + box.height * fy }];
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: at(0.2, 0.5) });
  for (let i = 1; i <= 12; i++) {
    await cdp.send('Input.dispatchTouchEvent', {
      type: 'touchMove',
      touchPoints: at(0.2 + 0.05 * i, 0.5 + 0.02 * Math.sin(i)),
    });
  }
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
}

/** Records what the page hands to its image decoders, and with `hold` keeps
 *  PNG data URLs from reaching an image until `releaseImages()`. Counts
 *  canvases encoded, which the crop does once it has the picture. */
async function watchImages(hold: boolean) {
  await page.evaluate((hold) => {
    const w = window as any;
    w.imageSources = [] as number[];
    w.bitmaps = 0;
    w.encoded = 0;
    const held: (() => void)[] = [];
    w.heldImages = () => held.length;
    w.releaseImages = () => held.splice(0).forEach((go) => go());
    const src = Object.getOwnPropertyDescriptor(HTMLImageElement.prototype, 'src')!;
    Object.defineProperty(HTMLImageElement.prototype, 'src', {
      configurable: true,
      get: src.get,
      set(this: HTMLImageElement, value: string) {
        w.imageSources.push(String(value).length);
        if (hold && String(value).startsWith('data:image/png')) held.push(() => src.set!.call(this, value));
        else src.set!.call(this, value);
      },
    });
    const bitmap = window.createImageBitmap.bind(window);
    window.createImageBitmap = ((...args: Parameters<typeof bitmap>) => {
      w.bitmaps += 1;
      return bitmap(...args);
    }) as typeof window.createImageBitmap;
    const encode = HTMLCanvasElement.prototype.toDataURL;
    HTMLCanvasElement.prototype.toDataURL = function (this: HTMLCanvasElement, ...args: Parameters<typeof encode>) {
      w.encoded += 1;
      return encode.apply(this, args);
    };
  }, hold);
}

/** The library as stored: read back after any write already started. */
const storedSignatures = () =>
  page.evaluate(async () => {
    const library = (window as any).stores.SignatureLibrary;
    await library.load();
    return library.get().items.length as number;
  });

describe('signature from a phone', () => {
  it('carries a finger-drawn signature from the phone into the library, cropped, and only once', async () => {
    const { url, id } = await openPhoneTab('he');
    await expect.poll(() => page.locator('.q-phone-status').textContent()).toMatch(/ממתין לחתימה מהטלפון…\s*(9:\d\d|10:00)/);

    const phone = await openPhone(url, 'he-IL');
    expect(await phone.evaluate(() => [document.documentElement.lang, document.documentElement.dir])).toEqual(['he', 'rtl']);
    const send = phone.getByRole('button', { name: 'שליחה' });
    expect(await send.isDisabled()).toBe(true);
    // Nothing sticks out of a narrow phone screen.
    expect(await phone.evaluate(() => document.documentElement.scrollWidth)).toBeLessThanOrEqual(360);

    await drawWithFinger(phone);
    // A person lifts the finger and taps Send a moment later; an instant second
    // touch is taken by the browser's gesture detector as part of the first.
    await phone.waitForTimeout(1000);
    await send.tap();
    await expect.poll(() => phone.locator('#done').textContent()).toContain('החתימה נשלחה');

    await page.waitForSelector('[role="dialog"]', { state: 'detached', timeout: 20_000 });
    const record = await page.evaluate(() => (window as any).created[0]);
    expect([record.kind, record.name]).toEqual(['signature', 'חתימה מהטלפון']);
    const stored = await page.evaluate(() => (window as any).stores.SignatureLibrary.get().items[0]);
    expect(stored.id).toBe(record.id);
    await expect.poll(() => page.locator('.q-toast').textContent()).toContain('החתימה התקבלה מהטלפון');

    // Cropped to the ink with an 8-pixel margin: a wide strip, not the tall pad.
    const ink = await page.evaluate(async (src: string) => {
      const img = new Image();
      img.src = src;
      await img.decode();
      const c = document.createElement('canvas');
      c.width = img.naturalWidth;
      c.height = img.naturalHeight;
      const ctx = c.getContext('2d')!;
      ctx.drawImage(img, 0, 0);
      const { data } = ctx.getImageData(0, 0, c.width, c.height);
      let minX = c.width, minY = c.height, maxX = -1, maxY = -1;
      for (let y = 0; y < c.height; y++)
        for (let x = 0; x < c.width; x++)
          if (data[(y * c.width + x) * 4 + 3] > 0) {
            minX = Math.min(minX, x); maxX = Math.max(maxX, x);
            minY = Math.min(minY, y); maxY = Math.max(maxY, y);
          }
      return { w: c.width, h: c.height, left: minX, top: minY, right: c.width - 1 - maxX, bottom: c.height - 1 - maxY };
    }, stored.image);
    expect(stored.ratio).toBeCloseTo(ink.w / ink.h, 2);
    expect(ink.w / ink.h).toBeGreaterThan(3);
    for (const margin of [ink.left, ink.top, ink.right, ink.bottom]) expect(margin).toBeGreaterThanOrEqual(6);
    for (const margin of [ink.left, ink.top, ink.right, ink.bottom]) expect(margin).toBeLessThanOrEqual(10);

    // Delivered once: the service refuses it again, and the desktop never cancelled it.
    const pollKey = pollsOf(id)[0].authorization!;
    const again = await fetch(`${service.url}/api/capture/${id}`, { headers: { Authorization: pollKey } });
    expect(again.status).toBe(410);
    const resend = await phone.evaluate(
      async ([id, key]) =>
        (await fetch(`/api/capture/${id}/image`, { method: 'PUT', headers: { 'Content-Type': 'image/png', Authorization: `Bearer ${key}` }, body: new Uint8Array([1]) })).status,
      [id, new URL(url).hash.slice(1)],
    );
    expect(resend).toBe(410);
    expect(deletesOf(id)).toEqual([]);
  });

  it('cancels the session with its poll key when the tab, the language or the dialog is left', async () => {
    const first = await openPhoneTab('he');
    await expect.poll(() => pollsOf(first.id).length, { timeout: 20_000 }).toBeGreaterThan(0);
    const key = pollsOf(first.id)[0].authorization;
    expect(key).toMatch(/^Bearer .+/);
    await page.getByRole('tab', { name: 'ציור' }).click();
    await expect.poll(() => deletesOf(first.id).map((r) => r.authorization)).toEqual([key]);

    await page.getByRole('tab', { name: 'מהטלפון' }).click();
    const second = await waitForCode(first.url);
    await page.evaluate(() => (window as any).setLang('en'));
    const third = await waitForCode(second.url);
    await expect.poll(() => deletesOf(second.id).length).toBe(1);
    // The new session speaks the new language on the phone.
    const html = await (await fetch(third.url)).text();
    expect(html).toMatch(/<html lang="en" dir="ltr"/);
    expect(html).toContain('>Send<');

    await page.getByRole('button', { name: 'Cancel' }).click();
    await expect.poll(() => deletesOf(third.id).length).toBe(1);
    expect(seen.filter((r) => r.method === 'POST').length).toBe(3);
  });

  it('never overlaps polls, even when the service answers slowly', async () => {
    pollDelay = 3000;
    const { id } = await openPhoneTab('en');
    await expect.poll(() => pollsOf(id).length, { timeout: 40_000, interval: 500 }).toBeGreaterThanOrEqual(4);
    expect(mostPollsInFlight).toBe(1);
    expect(await page.locator('.q-phone-qr').count()).toBe(1);
  });

  it('offers a new code when none could be made, and rides out failing polls', async () => {
    await service.close();
    app = await openApp({ dist, path: '/?view=dialog&phone=live', lang: 'en' });
    page = app.page;
    const warnings: string[] = [];
    page.on('console', (m) => m.type() === 'warning' && warnings.push(m.text()));
    await page.getByRole('tab', { name: 'From phone' }).click();
    await expect.poll(() => page.getByText("Couldn't create a code — check your internet connection").count()).toBe(1);
    expect(warnings.some((w) => w.startsWith('phone signature:'))).toBe(true);

    await startService();
    pollsFail = true;
    await page.getByRole('button', { name: 'New code' }).click();
    const { url, id } = await waitForCode();
    await expect.poll(() => seen.filter((r) => r.path === `/api/capture/${id}`).length, { timeout: 20_000 }).toBeGreaterThanOrEqual(2);
    expect(await page.locator('.q-phone-status').count()).toBe(1);
    pollsFail = false;

    // The phone's upload, straight to the service: a dark bar on a transparent sheet.
    const png = await page.evaluate(async () => {
      const c = document.createElement('canvas');
      c.width = 400;
      c.height = 200;
      c.getContext('2d')!.fillRect(100, 90, 200, 20);
      return [...new Uint8Array(await (await fetch(c.toDataURL('image/png'))).arrayBuffer())];
    });
    const sent = await fetch(`${service.url}/api/capture/${id}/image`, {
      method: 'PUT',
      headers: { 'Content-Type': 'image/png', Authorization: `Bearer ${new URL(url).hash.slice(1)}` },
      body: new Uint8Array(png),
    });
    expect(sent.status).toBe(201);
    await page.waitForSelector('[role="dialog"]', { state: 'detached', timeout: 20_000 });
    const record = await page.evaluate(() => (window as any).created[0]);
    expect(record.name).toBe('Signature from phone');
    // 200 × 20 of ink and 8 pixels around it.
    expect(record.ratio).toBeCloseTo(216 / 36, 2);
  });

  it('offers a new code when a delivered picture cannot be read, as the service no longer holds it', async () => {
    const { id } = await openPhoneTab('en');
    // The service's answer carries a picture no browser can decode.
    await page.route(`${service.url}/api/capture/${id}`, (route) =>
      route.fulfill({ contentType: 'application/json', json: { status: 'ready', image: 'data:image/png;base64,AAAA' } }),
    );
    await page.getByRole('button', { name: 'New code' }).waitFor({ timeout: 20_000 });
    await page.getByText("The signature that arrived couldn't be read — try again with a new code").waitFor();
    expect(await page.evaluate(() => (window as any).created.length)).toBe(0);
    await page.unroute(`${service.url}/api/capture/${id}`);
    await page.getByRole('button', { name: 'New code' }).click();
    expect((await waitForCode()).id).not.toBe(id);
  });

  it('refuses a picture claiming 16000 × 16000 pixels from its header, before any decoding', async () => {
    const huge = dataUrl(blankPng(16000, 16000));
    expect(huge.length).toBeLessThan(64 * 1024);
    const { id } = await openPhoneTab('en', () => watchImages(false));
    // A service that does not check what the phone sent hands it on as it came.
    await page.route(`${service.url}/api/capture/${id}`, (route) =>
      route.fulfill({ contentType: 'application/json', json: { status: 'ready', image: huge } }),
    );
    await page.getByText("The signature that arrived couldn't be read — try again with a new code").waitFor({ timeout: 20_000 });
    const seenByPage = await page.evaluate(() => {
      const w = window as any;
      return { sources: w.imageSources as number[], bitmaps: w.bitmaps as number, created: w.created.length as number };
    });
    expect(seenByPage.sources.filter((n) => n >= huge.length)).toEqual([]);
    expect(seenByPage.bitmaps).toBe(0);
    expect(seenByPage.created).toBe(0);
    expect(await storedSignatures()).toBe(0);
    // The page is still answering, and a new code can be had.
    await page.getByRole('button', { name: 'New code' }).click();
    await page.unroute(`${service.url}/api/capture/${id}`);
    expect((await waitForCode()).id).not.toBe(id);
  });

  it('saves nothing when the dialog is closed while the arrived picture is still being read', async () => {
    const { url, id } = await openPhoneTab('en', () => watchImages(true));
    const bar = makePng(400, 200, (x, y) => (x >= 100 && x < 300 && y >= 90 && y < 110 ? [0, 0, 0, 255] : [0, 0, 0, 0]));
    const sent = await fetch(`${service.url}/api/capture/${id}/image`, {
      method: 'PUT',
      headers: { 'Content-Type': 'image/png', Authorization: `Bearer ${new URL(url).hash.slice(1)}` },
      body: Buffer.from(bar),
    });
    expect(sent.status).toBe(201);
    // Taken from the service, and held on its way into an image.
    await expect.poll(() => page.evaluate(() => (window as any).heldImages()), { timeout: 20_000 }).toBe(1);
    await page.getByRole('button', { name: 'Cancel' }).click();
    await page.waitForSelector('[role="dialog"]', { state: 'detached' });

    await page.evaluate(() => (window as any).releaseImages());
    await expect.poll(() => page.evaluate(() => (window as any).encoded)).toBeGreaterThan(0);
    expect(await storedSignatures()).toBe(0);
    expect(await page.evaluate(() => (window as any).created.length)).toBe(0);
    expect(await page.locator('.q-toast').count()).toBe(0);
    // Delivered: gone from the service, and not cancelled after the fact.
    expect(deletesOf(id)).toEqual([]);
  });

  it.each([
    ['the service answers 410', 3, null],
    ['the local deadline passes while the service still waits', 600, 3],
  ])('turns to "The code expired" when %s, and New code starts over without cancelling it', async (_, life, shownLife) => {
    await startService(life);
    app = await openApp({ dist, path: '/?view=dialog&phone=live', lang: 'en' });
    page = app.page;
    if (shownLife !== null) {
      // The desktop believes a shorter life than the service keeps.
      await page.route(`${service.url}/api/capture`, async (route) => {
        const res = await route.fetch();
        await route.fulfill({ response: res, json: { ...(await res.json()), expires_in: shownLife } });
      });
    }
    await page.getByRole('tab', { name: 'From phone' }).click();
    const { id } = await waitForCode();
    await expect.poll(() => page.getByText('The code expired').count(), { timeout: 20_000 }).toBe(1);
    expect(pollsOf(id).length).toBeGreaterThan(0);
    await page.getByRole('button', { name: 'New code' }).click();
    const fresh = await waitForCode();
    expect(fresh.id).not.toBe(id);
    expect(deletesOf(id)).toEqual([]);
  });
});
