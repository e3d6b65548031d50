// The application in its own window, end to end through the interface:
// files handed over at launch and by a second launch, the window title, the
// recent list, and a signature library and saved copy that outlive a restart.
import { spawn, execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join, resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { BINARY, button, ENGLISH, HEBREW as HEBREW_LOCALE, launch, lit, menuItem, sleep, type Desktop } from './driver';

const CORPUS = resolve(import.meta.dirname, '../../../shared/corpus');
const TINY = join(CORPUS, 'gen_tiny_100pt.pdf');
const HEBREW = join(CORPUS, 'he_basic_david.pdf');

/** For what follows a click: some steps (typed signature fonts, PDF parsing) take seconds here. */
const SOON = { timeout: 10_000 };
/** How long a step waits for the element it acts on. */
const WAIT = 15_000;

/** Presses a key with Ctrl held, as a person would. */
async function ctrl(app: Desktop, key: string) {
  const CONTROL = '\uE009';
  await app.webdriver('POST', '/actions', {
    actions: [
      {
        type: 'key',
        id: 'keyboard',
        actions: [
          { type: 'keyDown', value: CONTROL },
          { type: 'keyDown', value: key },
          { type: 'keyUp', value: key },
          { type: 'keyUp', value: CONTROL },
        ],
      },
    ],
  });
  await app.webdriver('DELETE', '/actions');
}

/** The title of the application's own top-level window, as the desktop shows it. */
function nativeTitle(app: Desktop): string {
  const x11 = (cmd: string, args: string[]) =>
    execFileSync(cmd, args, { env: { ...app.env, LC_ALL: 'C.UTF-8' }, encoding: 'utf8' });
  // 0x20000e "a.pdf — Quillo": ("quillo" "Quillo")  1280x860+320+110  +320+110
  const candidates = [...x11('xwininfo', ['-root', '-children']).matchAll(/^\s*(0x[0-9a-f]+) "(.*)": \("([^"]*)" "[^"]*"\)\s+(\d+)x(\d+)/gm)]
    .filter((m) => m[3] === basename(BINARY) && Number(m[4]) >= 600);
  // Only this launch's window: its process is on this launch's session bus.
  const bus = `DBUS_SESSION_BUS_ADDRESS=${app.env.DBUS_SESSION_BUS_ADDRESS}\0`;
  const mine = candidates.filter((m) => {
    const pid = /= (\d+)/.exec(x11('xprop', ['-id', m[1], '_NET_WM_PID']))?.[1];
    try {
      return !!pid && readFileSync(`/proc/${pid}/environ`, 'latin1').includes(bus);
    } catch {
      return false;
    }
  });
  if (mine.length !== 1) throw new Error(`expected one application window, found ${JSON.stringify(mine.map((m) => m[2]))}`);
  return mine[0][2];
}

/** The page's title, the one WebDriver reports and the window's own. */
async function titles(app: Desktop) {
  return {
    webdriver: await app.webdriver<string>('GET', '/title'),
    document: await app.run<string>('return document.title'),
    window: nativeTitle(app),
  };
}

/** Waits until page 1 of the open document has been drawn. */
const pageDrawn = (app: Desktop) => app.find(`//div[contains(@class,'pdf-page') and @data-page='1']//canvas`, 30_000);

const headerName = (app: Desktop) => app.run<string | null>(`return document.querySelector('.q-file-name')?.textContent ?? null`);

const recentRows = (app: Desktop) =>
  app.run<{ name: string; folder: string; path: string }[]>(`
    return [...document.querySelectorAll('.q-recent-row .q-recent-open')].map((b) => ({
      name: b.querySelector('.q-recent-name').textContent,
      folder: b.querySelector('.q-recent-folder').textContent,
      path: b.title,
    }));`);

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

/** Runs the executable once more, as a person launching it again would. */
function launchAgain(app: Desktop, cwd: string, args: string[]): Promise<{ code: number | null; ms: number }> {
  const started = Date.now();
  const second = spawn(BINARY, args, { cwd, env: app.env, stdio: 'ignore' });
  return new Promise((ok, fail) => {
    // A second instance with its own window would never exit on its own.
    const timer = setTimeout(() => {
      second.kill('SIGKILL');
      fail(new Error('the second launch did not hand over and exit'));
    }, 15_000);
    second.on('exit', (code) => {
      clearTimeout(timer);
      ok({ code, ms: Date.now() - started });
    });
  });
}

describe('files handed to the application', () => {
  let app: Desktop;
  let files: string;

  beforeAll(async () => {
    files = mkdtempSync(join(tmpdir(), 'quillo-app-'));
    copyFileSync(TINY, join(files, 'a.pdf'));
    writeFileSync(join(files, 'b.txt'), 'not a pdf');
    copyFileSync(TINY, join(files, 'C.PDF'));
    app = await launch({
      args: ['a.pdf', 'b.txt', 'missing.pdf', 'C.PDF'].map((n) => join(files, n)),
      env: ENGLISH,
      wait: WAIT,
    });
  });

  afterAll(async () => {
    await app?.close();
    if (files) rmSync(files, { recursive: true, force: true });
  });

  it('opens the first PDF of the launch arguments and names the window after it', async () => {
    await pageDrawn(app);
    expect(await app.run('return [document.documentElement.lang, document.documentElement.dir]')).toEqual(['en', 'ltr']);
    expect(await headerName(app)).toBe('a.pdf');
    await expect.poll(() => titles(app), SOON).toEqual({
      webdriver: 'a.pdf — Quillo',
      document: 'a.pdf — Quillo',
      window: 'a.pdf — Quillo',
    });
    // The rest of the batch is ignored, not opened one after another.
    await sleep(1000);
    expect(await headerName(app)).toBe('a.pdf');
    expect((await app.run<{ path: string }[]>(`return JSON.parse(localStorage.getItem('quillo.recent'))`)).map((e) => e.path)).toEqual([
      join(files, 'a.pdf'),
    ]);
    await app.screenshot('en-document');
  });

  it('opens a second launch\'s relative path in the running window, resolved against that launch\'s folder', async () => {
    const elsewhere = join(files, 'second launch');
    mkdirSync(join(elsewhere, 'sub'), { recursive: true });
    copyFileSync(HEBREW, join(elsewhere, 'sub', 'הצעה.pdf'));
    // The same name next to the running app's own folder would be the wrong file.
    mkdirSync(join(files, 'sub'));
    copyFileSync(TINY, join(files, 'sub', 'הצעה.pdf'));

    const second = await launchAgain(app, elsewhere, ['sub/הצעה.pdf']);
    expect(second.code).toBe(0);
    expect(second.ms).toBeLessThan(10_000);

    await expect.poll(() => app.run<string>('return document.title'), { timeout: 15_000 }).toBe('הצעה.pdf — Quillo');
    expect(nativeTitle(app)).toBe('הצעה.pdf — Quillo');
    expect(await app.webdriver<string[]>('GET', '/window/handles')).toHaveLength(1);
    await pageDrawn(app);
    const recent = await app.run<{ path: string }[]>(`return JSON.parse(localStorage.getItem('quillo.recent'))`);
    expect(recent.map((e) => e.path)).toEqual([join(elsewhere, 'sub', 'הצעה.pdf'), join(files, 'a.pdf')]);
    // The A4 page, not the 100-point one of the same name.
    const width = await app.run<number>(`return document.querySelector('.pdf-page[data-page="1"]').getBoundingClientRect().width`);
    const height = await app.run<number>(`return document.querySelector('.pdf-page[data-page="1"]').getBoundingClientRect().height`);
    expect(height / width).toBeCloseTo(842 / 595, 2);
  });

  it('ignores a second launch without PDF files', async () => {
    const before = await app.run<string>('return document.title');
    const second = await launchAgain(app, files, [join(files, 'b.txt'), join(files, 'missing.pdf')]);
    expect(second.code).toBe(0);
    await sleep(1000);
    expect(await titles(app)).toEqual({ webdriver: before, document: before, window: before });
    expect(await app.webdriver<string[]>('GET', '/window/handles')).toHaveLength(1);
  });

  it('lists opened files under Recent with their folders, and reopens, removes and clears them', async () => {
    const proposal = join(files, 'second launch', 'sub', 'הצעה.pdf');
    await ctrl(app, 'w');
    await app.find(`//h2[normalize-space(.)='Recent']`);
    expect(await app.run<string>('return document.title')).toBe('Quillo');
    expect(nativeTitle(app)).toBe('Quillo');
    expect(await recentRows(app)).toEqual([
      { name: 'הצעה.pdf', folder: dirname(proposal), path: proposal },
      { name: 'a.pdf', folder: files, path: join(files, 'a.pdf') },
    ]);
    await app.screenshot('en-start-recent');

    await app.click(`//button[contains(@class,'q-recent-open') and @title=${lit(join(files, 'a.pdf'))}]`);
    await pageDrawn(app);
    expect(await headerName(app)).toBe('a.pdf');
    await expect.poll(() => nativeTitle(app), SOON).toBe('a.pdf — Quillo');

    // The home button closes the document too; reopening moved the file first.
    await app.click(button('Home'));
    await app.find(`//h2[normalize-space(.)='Recent']`);
    expect((await recentRows(app)).map((r) => r.name)).toEqual(['a.pdf', 'הצעה.pdf']);

    await app.click(`//li[.//button[@title=${lit(proposal)}]]${button('Remove from the list')}`);
    await expect.poll(() => recentRows(app).then((rows) => rows.map((r) => r.name)), SOON).toEqual(['a.pdf']);

    await app.click(button('Clear'));
    await expect.poll(() => app.run<number>(`return document.querySelectorAll('.q-recent-card').length`), SOON).toBe(0);
    expect(await app.run<string>(`return localStorage.getItem('quillo.recent')`)).toBe('[]');
  });

  it('reports a recent file that has gone and drops it from the list', async () => {
    const gone = join(files, 'gone.pdf');
    copyFileSync(TINY, gone);
    // Handed over by the system, like a double click in the file manager.
    expect((await launchAgain(app, files, [gone])).code).toBe(0);
    await expect.poll(() => headerName(app), { timeout: 15_000 }).toBe('gone.pdf');
    // Opened, not just loading: a load the close overtakes is never remembered.
    await pageDrawn(app);
    await ctrl(app, 'w');
    rmSync(gone);

    await app.click(`//button[contains(@class,'q-recent-open') and @title=${lit(gone)}]`);
    await app.find(`//*[normalize-space(.)="The file wasn't found or can't be read"]`);
    await app.find(`//*[normalize-space(.)=${lit(gone)}]`);
    expect(await recentRows(app)).toEqual([]);
    expect(await app.run<string>('return document.title')).toBe('Quillo');
  });
});

describe('after a restart', () => {
  let home: string;
  let files: string;
  let app: Desktop | undefined;
  const contract = () => join(files, 'חוזה.pdf');
  const signedPath = () => join(files, 'חוזה - חתום.pdf');

  beforeAll(() => {
    home = mkdtempSync(join(tmpdir(), 'quillo-home-'));
    files = mkdtempSync(join(tmpdir(), 'quillo-app-'));
    copyFileSync(HEBREW, contract());
  });

  afterAll(async () => {
    await app?.close();
    for (const dir of [home, files]) if (dir) await removeFolder(dir);
  });

  it('creates a typed signature, places it and saves a signed copy next to the original', async () => {
    app = await launch({ home, args: [contract()], env: HEBREW_LOCALE, wait: WAIT });
    await pageDrawn(app);

    await app.click(button('חתימה'));
    await app.click(menuItem('לחתום בעצמי'));
    await app.click(`//button[contains(@class,'q-tile-new')]`);
    await app.click(`//*[@role='dialog']${button('הקלדה')}`);
    await app.type(`//*[@role='dialog']//input[@placeholder='השם שלכם']`, 'Dana Levi');
    // The record's name comes from its own field, not from the typed signature.
    await app.type(`//*[@role='dialog']//input[@placeholder='חתימה']`, 'Dana Levi');
    expect(await app.run(`return [...document.querySelectorAll('[role="dialog"] input')].map((i) => i.value)`)).toEqual([
      'Dana Levi',
      'Dana Levi',
    ]);
    await app.screenshot('he-new-signature');
    await app.click(`//*[@role='dialog']${button('שמירה ושימוש')}`);
    await expect.poll(() => app!.run<number>(`return document.querySelectorAll('[role="dialog"]').length`), SOON).toBe(0);
    // Saved and armed: the next press on the page places it.
    await app.find(`//*[@data-signing-panel]//button[contains(@class,'q-tile') and @title='Dana Levi' and @aria-pressed='true']`);
    await app.click(`//div[contains(@class,'pdf-page') and @data-page='1']`);
    await app.find(`//*[@data-stamp]`);
    // The engine leaves Ctrl+Z and Ctrl+Y to the page: placing is undone and redone.
    const stampsShown = () => app!.run<number>(`return document.querySelectorAll('[data-stamp]').length`);
    await ctrl(app, 'z');
    await expect.poll(stampsShown, SOON).toBe(0);
    await ctrl(app, 'y');
    await expect.poll(stampsShown, SOON).toBe(1);
    await app.screenshot('he-signed');

    // The native save dialog can't be clicked here: under --automation it
    // accepts the suggested path: the signed name, next to the original.
    await ctrl(app, 's');
    await expect.poll(() => app!.run<string>('return document.title'), { timeout: 20_000 }).toBe('חוזה - חתום.pdf — Quillo');
    const saved = readFileSync(signedPath());
    expect(saved.subarray(0, 5).toString()).toBe('%PDF-');
    // The signature is a picture on page 1 of the copy; the source had none.
    const images = (path: string) =>
      execFileSync('pdfimages', ['-list', path], { encoding: 'utf8' })
        .split('\n')
        .slice(2)
        .filter((row) => /^\s*1\s+\d+\s+image\b/.test(row)).length;
    expect(images(signedPath())).toBe(1);
    expect(images(contract())).toBe(0);
    expect(readFileSync(contract())).toEqual(readFileSync(HEBREW));
    expect(existsSync(signedPath() + '.quillo-part')).toBe(false);
    // The saved copy is open now, its signature part of the page, not a stamp.
    await pageDrawn(app);
    expect(await app.run<number>(`return document.querySelectorAll('[data-stamp]').length`)).toBe(0);
    expect(nativeTitle(app)).toBe('חוזה - חתום.pdf — Quillo');
    // The save stays undoable: the original again without the signature, then the copy.
    await ctrl(app, 'z');
    await expect.poll(() => app!.run<string>('return document.title'), SOON).toBe('חוזה.pdf — Quillo');
    await pageDrawn(app);
    expect(await stampsShown()).toBe(0);
    await ctrl(app, 'y');
    await expect.poll(() => app!.run<string>('return document.title'), SOON).toBe('חוזה - חתום.pdf — Quillo');
    await pageDrawn(app);

    await app.close();
    app = undefined;
    // Let the web processes finish writing their storage before the next run.
    await sleep(1500);
  });

  it('starts on the start screen in Hebrew with the files and the signature of the last run', async () => {
    // A run that failed half-way may have left the first window open.
    await app?.close();
    app = await launch({ home, env: HEBREW_LOCALE, wait: WAIT });
    await app.find(`//h2[normalize-space(.)='נפתחו לאחרונה']`);
    const page = await app.run<{ desktop: boolean; lang: string; dir: string; heading: string | null }>(`
      return {
        desktop: window.__QUILLO__.desktop === true,
        lang: document.documentElement.lang,
        dir: document.documentElement.dir,
        heading: document.querySelector('.q-start-heading')?.textContent ?? null,
      };`);
    expect(page).toEqual({ desktop: true, lang: 'he', dir: 'rtl', heading: 'צפייה וחתימה על PDF' });
    expect(await recentRows(app)).toEqual([
      { name: 'חוזה - חתום.pdf', folder: files, path: signedPath() },
      { name: 'חוזה.pdf', folder: files, path: contract() },
    ]);
    expect(nativeTitle(app)).toBe('Quillo');
    await app.screenshot('he-start-recent');

    await app.click(`//button[contains(@class,'q-recent-open') and @title=${lit(contract())}]`);
    await pageDrawn(app);
    await app.click(button('חתימה'));
    await app.click(menuItem('לחתום בעצמי'));
    const tile = `//*[@data-signing-panel]//button[contains(@class,'q-tile') and @title='Dana Levi']`;
    await app.find(tile);
    expect(await app.run<string>(`return document.querySelector('.q-tile[title="Dana Levi"] img').src`)).toMatch(/^data:image\/png;base64,/);
    // Still usable: it arms and places like a fresh one.
    await app.click(tile);
    await app.click(`//div[contains(@class,'pdf-page') and @data-page='1']`);
    await app.find(`//*[@data-stamp]`);
    await app.screenshot('he-library-after-restart');
  });
});
