// Files handed over by the system: launch arguments and a second launch of
// the application while it runs.
import { spawn } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { APP_IDENTIFIER, BINARY, launch, type Desktop } from './driver';

const PDF = resolve(import.meta.dirname, '../../../shared/corpus/gen_tiny_100pt.pdf');

let app: Desktop;
let files: string;

// Records every drain of the queue, whoever makes it: the interface drains
// on its own when it is told files are waiting.
const RECORDER = `
  if (!window.__drains) {
    window.__drains = [];
    window.__events = 0;
    window.__QUILLO__.listen('open-files-pending', () => { window.__events++; });
    const original = window.fetch;
    window.fetch = async function (input, init) {
      const res = await original.call(this, input, init);
      if (String(input).endsWith('/__bridge/cmd/take_pending_files') && res.ok) {
        const list = await res.clone().json();
        window.__drains.push(list);
      }
      return res;
    };
  }`;

const drain = () => app.run<string[]>(`return window.__QUILLO__.invoke('take_pending_files', {})`);

beforeAll(async () => {
  files = mkdtempSync(join(tmpdir(), 'quillo-files-'));
  copyFileSync(PDF, join(files, 'a.pdf'));
  writeFileSync(join(files, 'b.txt'), 'not a pdf');
  copyFileSync(PDF, join(files, 'C.PDF'));
  const args = ['a.pdf', 'b.txt', 'missing.pdf', 'C.PDF'].map((n) => join(files, n));
  app = await launch({ args });
});

afterAll(async () => {
  await app?.close();
  rmSync(files, { recursive: true, force: true });
});

it('queues the PDF launch arguments in order and drops the rest', async () => {
  const mine = await drain();
  if (mine.length > 0) {
    expect(mine).toEqual([join(files, 'a.pdf'), join(files, 'C.PDF')]);
  } else {
    // The interface drained first and opened the first file of the batch.
    await expect.poll(() => app.webdriver<string>('GET', '/title'), { timeout: 15_000 }).toBe('a.pdf — Quillo');
  }
  expect(await drain()).toEqual([]);
});

it('hands a second launch to the running window, resolving its relative path against its own folder', async () => {
  await app.run(RECORDER);
  const elsewhere = join(files, 'second launch folder');
  mkdirSync(join(elsewhere, 'sub'), { recursive: true });
  copyFileSync(PDF, join(elsewhere, 'sub', 'הצעה.pdf'));

  const second = spawn(BINARY, [join('sub', 'הצעה.pdf'), 'sub/ignored.txt'], {
    cwd: elsewhere,
    env: app.env,
    stdio: 'ignore',
  });
  // A second instance with its own window would never exit on its own.
  const code = await new Promise<number | null>((ok, fail) => {
    const timer = setTimeout(() => {
      second.kill('SIGKILL');
      fail(new Error('the second launch did not hand over and exit'));
    }, 20_000);
    second.on('exit', (c) => {
      clearTimeout(timer);
      ok(c);
    });
  });
  expect(code).toBe(0);

  await expect.poll(() => app.run<number>('return window.__events'), { timeout: 10_000 }).toBeGreaterThan(0);
  await drain();
  const drained = await app.run<string[][]>('return window.__drains');
  expect(drained.flat()).toEqual([join(elsewhere, 'sub', 'הצעה.pdf')]);
  expect(await drain()).toEqual([]);
  expect(await app.webdriver<string[]>('GET', '/window/handles')).toHaveLength(1);
});

it('queues the files of a desktop open request, decoded, in order, dropping what is not a PDF', async () => {
  await app.run(RECORDER);
  await app.run('window.__drains.length = 0;');
  const folder = join(files, 'open request');
  mkdirSync(folder);
  for (const name of ['חוזה 1.pdf', 'b.pdf', 'c.txt']) copyFileSync(PDF, join(folder, name));
  const url = (name: string) => 'file://' + encodeURI(join(folder, name));
  const uris = [url('חוזה 1.pdf'), url('c.txt'), url('b.pdf')];

  const call = spawn(
    'gdbus',
    ['call', '--session', '--dest', APP_IDENTIFIER, '--object-path', '/' + APP_IDENTIFIER.replaceAll('.', '/'),
      '--method', 'org.freedesktop.Application.Open', `[${uris.map((u) => `'${u}'`).join(', ')}]`, '{}'],
    { env: app.env, stdio: 'ignore' },
  );
  expect(await new Promise((ok) => call.on('exit', ok))).toBe(0);

  await expect.poll(() => app.run<number>('return window.__events'), { timeout: 10_000 }).toBeGreaterThan(1);
  await drain();
  const drained = await app.run<string[][]>('return window.__drains');
  expect(drained.flat()).toEqual([join(folder, 'חוזה 1.pdf'), join(folder, 'b.pdf')]);
});
