// Shared set-up for interface flows: serves the built interface the way any
// static web server would (the web variant) and drives Debian's Chromium.
import { createServer, type Server } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { extname, join, normalize, resolve } from 'node:path';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';

export const ROOT = resolve(import.meta.dirname, '../..');
export const CORPUS = resolve(ROOT, '../shared/corpus');
const DIST = resolve(process.env.QUILLO_DIST ?? join(ROOT, 'ui/dist'));

const TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.mjs': 'text/javascript',
  '.css': 'text/css',
  '.svg': 'image/svg+xml',
  '.pdf': 'application/pdf',
  '.woff': 'font/woff',
  '.woff2': 'font/woff2',
  '.wasm': 'application/wasm',
  '.json': 'application/json',
  '.png': 'image/png',
};

export async function serveDist(dir = DIST): Promise<{ url: string; close(): Promise<void> }> {
  const server: Server = createServer(async (req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
    let file = normalize(join(dir, path));
    if (!file.startsWith(dir)) {
      res.writeHead(403).end();
      return;
    }
    try {
      if ((await stat(file)).isDirectory()) file = join(file, 'index.html');
      const body = await readFile(file);
      res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
      res.end(body);
    } catch {
      res.writeHead(404).end('not found');
    }
  });
  await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
  const { port } = server.address() as { port: number };
  return {
    url: `http://127.0.0.1:${port}`,
    close: () => new Promise((ok) => server.close(() => ok())),
  };
}

export interface App {
  browser: Browser;
  context: BrowserContext;
  page: Page;
  url: string;
  close(): Promise<void>;
}

/** Starts a server and a fresh Chromium profile and opens `path` (default the
 *  start page). `locale` sets the browser's preferred languages. */
export async function openApp(
  options: {
    path?: string;
    locale?: string;
    viewport?: { width: number; height: number };
    /** The device pixel ratio (1 unless given). */
    deviceScaleFactor?: number;
    lang?: 'he' | 'en';
    /** Serve this folder instead of the built interface (test-only pages). */
    dist?: string;
    /** Added to the browser's environment. */
    env?: Record<string, string>;
  } = {},
): Promise<App> {
  const server = await serveDist(options.dist);
  const profile = mkdtempSync(join(tmpdir(), 'quillo-chromium-'));
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
    env: options.env && { ...process.env, ...options.env },
  });
  const context = await browser.newContext({
    locale: options.locale ?? 'he-IL',
    viewport: options.viewport ?? { width: 1280, height: 860 },
    deviceScaleFactor: options.deviceScaleFactor ?? 1,
    acceptDownloads: true,
  });
  if (options.lang) {
    await context.addInitScript((lang) => localStorage.setItem('quillo.lang', lang), options.lang);
  }
  const page = await context.newPage();
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await page.goto(server.url + (options.path ?? '/'));
  return {
    browser,
    context,
    page,
    url: server.url,
    async close() {
      await browser.close();
      await server.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}
