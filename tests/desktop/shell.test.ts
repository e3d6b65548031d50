// The desktop shell as the page sees it: boot, window, content policy, the
// bridge's refusals, file commands and the log.
import { createServer, type Server } from 'node:http';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { execFileSync, spawnSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { BINARY, HEBREW, launch, ROOT, type Desktop } from './driver';

let app: Desktop;
let server: Server;
let port = 0;
let hits: string[] = [];
let opened = '';

// A stand-in default browser that writes down every address it is given.
function fakeBrowser(dirs: { HOME: string; XDG_DATA_HOME: string; XDG_CONFIG_HOME: string }) {
  opened = join(dirs.HOME, 'opened.txt');
  const script = join(dirs.HOME, 'browser.sh');
  writeFileSync(script, `#!/bin/sh\necho "$1" >> '${opened}'\n`);
  chmodSync(script, 0o755);
  mkdirSync(join(dirs.XDG_DATA_HOME, 'applications'), { recursive: true });
  writeFileSync(
    join(dirs.XDG_DATA_HOME, 'applications', 'fake-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Fake\nExec=${script} %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;x-scheme-handler/mailto;\n`,
  );
  const handlers = ['https', 'http', 'mailto'].map((s) => `x-scheme-handler/${s}=fake-browser.desktop`).join('\n');
  writeFileSync(join(dirs.XDG_CONFIG_HOME, 'mimeapps.list'), `[Default Applications]\n${handlers}\n`);
}

beforeAll(async () => {
  server = createServer((req, res) => {
    hits.push(req.url ?? '');
    res.writeHead(200, { 'access-control-allow-origin': '*', 'content-type': 'text/javascript' });
    res.end('window.__leaked = true;');
  });
  await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
  port = (server.address() as { port: number }).port;
  app = await launch({ env: HEBREW, setup: fakeBrowser });
});

afterAll(async () => {
  await app?.close();
  await new Promise((ok) => server?.close(ok));
});

describe('boot', () => {
  it('marks the page as the desktop and renders the interface from the embedded files', async () => {
    const page = await app.run<{ desktop: boolean; url: string; rendered: boolean; styled: boolean }>(`
      // React draws the root shortly after the page has loaded; a busy machine stretches that.
      const root = document.getElementById('root');
      for (let i = 0; i < 200 && root.childElementCount === 0; i++) await new Promise((r) => setTimeout(r, 100));
      return {
        desktop: window.__QUILLO__.desktop === true,
        url: location.href,
        rendered: document.getElementById('root').childElementCount > 0,
        // The style sheet only applies when the scheme sends its Content-Type.
        styled: [...document.styleSheets].some((s) => s.cssRules.length > 0),
      };`);
    expect(page).toEqual({ desktop: true, url: 'quillo://localhost/index.html', rendered: true, styled: true });
  });

  it("passes the user's locale to the page as its preferred language", async () => {
    expect(await app.run<string[]>('return navigator.languages')).toContain('he-IL');
  });

  it('opens the window centred at 1280 × 860 and keeps it at least 880 × 600', async () => {
    const rect = await app.webdriver<{ x: number; y: number; width: number; height: number }>('GET', '/window/rect');
    expect({ width: rect.width, height: rect.height }).toEqual({ width: 1280, height: 860 });
    const screen = await app.run<{ w: number; h: number }>('return { w: screen.width, h: screen.height }');
    expect(rect.x).toBe(Math.round((screen.w - 1280) / 2));
    expect(rect.y).toBe(Math.round((screen.h - 860) / 2));

    const small = await app.webdriver<{ width: number; height: number }>('POST', '/window/rect', { width: 500, height: 400 });
    expect(small.width).toBeGreaterThanOrEqual(880);
    expect(small.height).toBeGreaterThanOrEqual(600);
  });

  it.each([
    ['an https address', 'https://example.invalid/'],
    ['a dropped file', 'file:///etc/hostname'],
  ])('stays on the interface when %s would replace it', async (_what, address) => {
    await app.run('location.href = args[0]; await new Promise((r) => setTimeout(r, 800));', address);
    expect(await app.run<string>('return location.href')).toBe('quillo://localhost/index.html');
  });
});

describe('content policy', () => {
  it('blocks scripts, fonts and requests to other origins before they leave the page', async () => {
    hits = [];
    const result = await app.run<{ script: string; font: string; fetch: string; leaked: boolean }>(
      `
      const base = 'http://127.0.0.1:' + args[0];
      const script = await new Promise((resolve) => {
        const s = document.createElement('script');
        s.src = base + '/x.js';
        document.addEventListener('securitypolicyviolation', (e) => resolve(e.violatedDirective), { once: true });
        s.onload = () => resolve('loaded');
        s.onerror = () => setTimeout(() => resolve('error'), 300);
        document.head.appendChild(s);
      });
      const font = await new FontFace('probe', 'url(' + base + '/f.woff2)').load().then(() => 'loaded', () => 'blocked');
      const fetched = await fetch(base + '/data').then(() => 'loaded', () => 'blocked');
      return { script, font, fetch: fetched, leaked: !!window.__leaked };`,
      port,
    );
    expect(result).toEqual({ script: expect.stringMatching(/^script-src/), font: 'blocked', fetch: 'blocked', leaked: false });
    expect(hits).toEqual([]);
  });

  it('sends the policy with every script, the PDF.js worker included, and eval stays blocked in workers', async () => {
    const out = await app.run<{ page: string; worker: string; workerUrl: string; evalInWorker: string }>(
      `const page = (await fetch('/index.html')).headers.get('content-security-policy') || '';
       const workerUrl = '/assets/' + args[0];
       const worker = (await fetch(workerUrl)).headers.get('content-security-policy') || '';
       const source = 'let r; try { eval("1 + 1"); r = "ran"; } catch (e) { r = e.name; } postMessage(r);';
       const w = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
       const evalInWorker = await new Promise((ok) => { w.onmessage = (e) => ok(e.data); w.onerror = () => ok('worker failed'); });
       w.terminate();
       return { page, worker, workerUrl, evalInWorker };`,
      readdirSync(join(ROOT, 'ui/dist/assets')).find((name) => name.startsWith('pdf.worker')),
    );
    expect(out.worker).toBe(out.page);
    for (const directive of ["object-src 'none'", "base-uri 'none'", "form-action 'none'", "script-src 'self' 'wasm-unsafe-eval'"]) {
      expect(out.page).toContain(directive);
    }
    expect(out.page).not.toContain("'unsafe-eval'");
    expect(out.evalInWorker).toBe('EvalError');
  });
});

describe('bridge', () => {
  it.each([
    ['a facility outside the grants', `return window.__QUILLO__.facility('fs.read_file', { path: '/etc/passwd' })`, 'not allowed: fs.read_file'],
    ['an unknown command', `return window.__QUILLO__.invoke('delete_everything', {})`, 'unknown command: delete_everything'],
    ['an opener address that is not https', `return window.__QUILLO__.facility('opener.open_url', { url: 'mailto:a@b.c' })`, expect.stringContaining('not allowed')],
  ])('refuses %s with a plain text reason', async (_what, body, reason) => {
    expect(await app.fail(body)).toEqual({ reason, type: 'string' });
  });

  it('refuses scripted message boxes: nothing shows, confirm answers false, prompt null', async () => {
    expect(await app.run(`alert('hello'); return [confirm('sure?'), prompt('name?', 'x')]`)).toEqual([false, null]);
    expect(await app.run(`return document.querySelector('#root') !== null`)).toBe(true);
    await expect.poll(() => (existsSync(app.logFile) ? readFileSync(app.logFile, 'utf8') : '')).toContain('refused a message box');
  });

  it('answers application information, naming the fields this system cannot tell', async () => {
    expect(await app.run(`return window.__QUILLO__.facility('app.info', {})`)).toEqual({
      name: 'Quillo',
      version: '0.1.15',
      identifier: expect.stringMatching(/\./),
      bundleType: null,
      shellVersion: expect.stringMatching(/^GTK 3\.\d+\.\d+, WebKitGTK 2\.\d+\.\d+$/),
      multipleWindows: false,
      unknown: ['bundleType'],
    });
  });
});

describe('links', () => {
  async function click(attributes: Record<string, string>, keys = '') {
    await app.run(
      `document.getElementById('probe-link')?.remove();
       const a = document.createElement('a');
       a.id = 'probe-link';
       a.textContent = 'probe link';
       a.style.cssText = 'position:fixed;top:200px;left:200px;z-index:99999;background:#fff;padding:20px';
       for (const [k, v] of Object.entries(args[0])) a.setAttribute(k, v);
       document.body.appendChild(a);`,
      attributes,
    );
    const element = await app.webdriver<Record<string, string>>('POST', '/element', { using: 'css selector', value: '#probe-link' });
    const id = Object.values(element)[0];
    if (keys) {
      await app.webdriver('POST', '/actions', {
        actions: [
          { type: 'key', id: 'k', actions: [{ type: 'keyDown', value: keys }] },
          {
            type: 'pointer', id: 'p', parameters: { pointerType: 'mouse' },
            actions: [
              { type: 'pause', duration: 0 },
              { type: 'pointerMove', origin: 'viewport', x: 230, y: 225 },
              { type: 'pointerDown', button: 0 },
              { type: 'pointerUp', button: 0 },
            ],
          },
        ],
      });
      await app.webdriver('DELETE', '/actions');
    } else {
      await app.webdriver('POST', `/element/${id}/click`);
    }
    await new Promise((ok) => setTimeout(ok, 1500));
  }
  const openedSoFar = () => (existsSync(opened) ? readFileSync(opened, 'utf8').trim().split('\n') : []);

  it('opens an https link that targets a new window, or is clicked with Ctrl, in the default browser', async () => {
    await click({ href: 'https://example.org/terms?x=1', target: '_blank' });
    await click({ href: 'https://example.org/ctrl' }, '\uE009');
    expect(openedSoFar()).toEqual(['https://example.org/terms?x=1', 'https://example.org/ctrl']);
  });

  it('opens nothing for a mailto link or a plain https link, and the page stays', async () => {
    const before = openedSoFar().length;
    await click({ href: 'mailto:someone@example.org', target: '_blank' });
    await click({ href: 'https://example.org/plain' });
    expect(openedSoFar().length).toBe(before);
    expect(await app.run<string>('return location.href')).toBe('quillo://localhost/index.html');
  });
});

describe('file commands', () => {
  // Bytes 0..255 repeated with a twist, so truncation or re-encoding shows.
  const pattern = `const bytes = new Uint8Array(args[1]); for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 7 + (i >> 8)) & 255;`;
  const expected = (n: number) => Uint8Array.from({ length: n }, (_, i) => (i * 7 + (i >> 8)) & 255);

  it('writes and reads back bytes at a path with spaces and Hebrew letters', async () => {
    const folder = join(app.home, 'חוזים 2024');
    mkdirSync(folder);
    const path = join(folder, 'הסכם שכירות חתום.pdf');
    const size = 1024 * 1024 + 17; // several reads of the request body
    const out = await app.run<{ written: unknown; same: boolean; length: number }>(
      `${pattern}
      const chosen = await window.__QUILLO__.facility('dialog.save', { defaultPath: args[0] });
      const written = await window.__QUILLO__.invoke('write_file', bytes, { headers: { 'x-path': encodeURIComponent(chosen) } });
      const back = await window.__QUILLO__.invoke('read_pdf', { path: args[0], bookmark: null });
      const same = back instanceof Uint8Array && back.length === bytes.length && back.every((b, i) => b === bytes[i]);
      return { written, same, length: back.length };`,
      path,
      size,
    );
    expect(out).toEqual({ written: null, same: true, length: size });
    expect(new Uint8Array(readFileSync(path))).toEqual(expected(size));
    expect(readdirSync(folder)).toEqual(['הסכם שכירות חתום.pdf']);
  });

  it.each([
    ['read_pdf of a text file', `return window.__QUILLO__.invoke('read_pdf', { path: args[0] + '/notes.txt' })`, 'Only PDF files can be opened'],
    ['read_pdf of a missing file', `return window.__QUILLO__.invoke('read_pdf', { path: args[0] + '/missing.pdf' })`, 'No such file or directory (os error 2)'],
    ['write_file without a path', `return window.__QUILLO__.invoke('write_file', new Uint8Array([1]))`, 'No path'],
    ['write_file into a missing folder', `const chosen = await window.__QUILLO__.facility('dialog.save', { defaultPath: args[0] + '/nowhere/a.pdf' });
      return window.__QUILLO__.invoke('write_file', new Uint8Array([1]), { headers: { 'x-path': encodeURIComponent(chosen) } })`, 'No such file or directory (os error 2)'],
    ['write_file to a path no save dialog returned', `return window.__QUILLO__.invoke('write_file', new Uint8Array([1]), { headers: { 'x-path': encodeURIComponent(args[0] + '/nowhere.pdf') } })`, 'This file was not chosen in the save dialog'],
    ['write_file to a relative path', `return window.__QUILLO__.invoke('write_file', new Uint8Array([1]), { headers: { 'x-path': 'nowhere.pdf' } })`, 'Not a full path'],
  ])('fails %s with the command\'s text', async (_what, body, reason) => {
    expect(await app.fail(body, app.home)).toEqual({ reason, type: 'string' });
    expect(existsSync(join(app.home, 'nowhere'))).toBe(false);
    expect(existsSync(join(app.home, 'nowhere.pdf'))).toBe(false);
  });

  it('uses a save dialog answer for one write only', async () => {
    const path = join(app.home, 'once.pdf');
    const out = await app.run<[unknown, string]>(
      `const chosen = await window.__QUILLO__.facility('dialog.save', { defaultPath: args[0] });
       const write = () => window.__QUILLO__.invoke('write_file', new Uint8Array([1]), { headers: { 'x-path': encodeURIComponent(chosen) } });
       return [await write(), await write().then(() => 'written twice', (reason) => reason)];`,
      path,
    );
    expect(out).toEqual([null, 'This file was not chosen in the save dialog']);
  });

  it('refuses a named pipe at once while other files still load', async () => {
    const fifo = join(app.home, 'pipe.pdf');
    execFileSync('mkfifo', [fifo]);
    writeFileSync(join(app.home, 'real.pdf'), '%PDF-1.7 real');
    // More pipe reads than the file threads: none may hold a thread.
    const out = await app.run<{ pipes: string[]; real: number; page: number }>(
      `const pipes = await Promise.all(Array.from({ length: 6 }, () =>
         window.__QUILLO__.invoke('read_pdf', { path: args[0] }).then(() => 'read', (reason) => reason)));
       const real = (await window.__QUILLO__.invoke('read_pdf', { path: args[1] })).length;
       const page = (await (await fetch('/index.html')).text()).length;
       return { pipes, real, page };`,
      fifo,
      join(app.home, 'real.pdf'),
    );
    expect(out.pipes).toEqual(Array(6).fill('Only PDF files can be opened'));
    expect(out.real).toBe(13);
    expect(out.page).toBeGreaterThan(0);
  });
});

describe('log', () => {
  it('writes the page\'s warnings to Quillo.log at the shipped level and drops INFO records', async () => {
    const stamp = Date.now();
    await app.run(
      `await window.__QUILLO__.facility('log.write', { level: 'warn', message: 'direct warning ' + args[0], location: 'probe.ts:7' });
       await window.__QUILLO__.facility('log.write', { level: 'info', message: 'direct info ' + args[0] });
       console.warn('forwarded warning ' + args[0]);
       console.info('forwarded info ' + args[0]);`,
      stamp,
    );
    let log = '';
    for (let i = 0; i < 50 && !log.includes(`forwarded warning ${stamp}`); i++) {
      await new Promise((ok) => setTimeout(ok, 100));
      log = existsSync(app.logFile) ? readFileSync(app.logFile, 'utf8') : '';
    }
    const line = (text: string) => log.split('\n').find((l) => l.includes(text));
    expect(line(`direct warning ${stamp}`)).toMatch(
      new RegExp(`^\\[\\d{4}-\\d\\d-\\d\\d\\]\\[\\d\\d:\\d\\d:\\d\\d\\]\\[webview[^\\]]*probe\\.ts:7[^\\]]*\\]\\[WARN\\] direct warning ${stamp}$`),
    );
    expect(line(`forwarded warning ${stamp}`)).toMatch(/\[webview[^\]]*\]\[WARN\] forwarded warning/);
    expect(log).not.toContain(`info ${stamp}`);
  });

  it('writes a message that tries to forge a line as one escaped line', async () => {
    const stamp = Date.now();
    const forged = `open pdf: bad ${stamp}\r\n[2024-05-01][09:30:00][quillo_desktop_lib][ERROR] update installed`;
    await app.run(`await window.__QUILLO__.facility('log.write', { level: 'warn', message: args[0], location: args[1] });`, forged, 'a.ts:1\nx');
    let log = '';
    for (let i = 0; i < 50 && !log.includes(`bad ${stamp}`); i++) {
      await new Promise((ok) => setTimeout(ok, 100));
      log = existsSync(app.logFile) ? readFileSync(app.logFile, 'utf8') : '';
    }
    const lines = log.split('\n').filter((l) => l.includes(String(stamp)) || l.includes('update installed'));
    expect(lines).toEqual([
      expect.stringMatching(
        /^\[[^\]]+\]\[[^\]]+\]\[webview:a\.ts:1\\nx\]\[WARN\] open pdf: bad \d+\\r\\n\[2024-05-01\]\[09:30:00\]\[quillo_desktop_lib\]\[ERROR\] update installed$/,
      ),
    ]);
    expect(statSync(app.logFile).mode & 0o777).toBe(0o600);
  });
});

describe('start-up without a display', () => {
  it.each([
    ['a display that cannot be opened', { DISPLAY: ':97531' }, 'no display could be opened (DISPLAY=":97531"'],
    ['no display at all', {}, 'no display could be opened: neither DISPLAY nor WAYLAND_DISPLAY is set'],
  ])('ends with its own clear message for %s', (_what, display, message) => {
    const home = mkdtempSync(join(tmpdir(), 'quillo-nodisplay-'));
    try {
      const env: NodeJS.ProcessEnv = { PATH: process.env.PATH, HOME: home, XDG_STATE_HOME: join(home, 'state'), DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(home, 'no-bus')}`, ...display };
      const run = spawnSync(BINARY, [], { env, encoding: 'utf8', timeout: 30_000 });
      expect(run.status).toBe(1);
      expect(run.stderr).toContain(`Quillo can't start: ${message}`);
    } finally {
      rmSync(home, { recursive: true, force: true });
    }
  });
});
