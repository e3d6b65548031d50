// Quitting while a large save is in flight: the shell finishes the save
// before it ends, never runs page code off the main thread, and leaves the
// target whole with nothing beside it.
import { existsSync, mkdirSync, readdirSync, readFileSync, readlinkSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { launch, processesOf, type Desktop } from './driver';

let app: Desktop;
beforeAll(async () => {
  app = await launch();
  await app.setScriptTimeout(300_000);
});
afterAll(() => app?.close());

// True once the shell holds the unnamed file a save writes into.
const writing = (pid: string, folder: string) => {
  try {
    return readdirSync(`/proc/${pid}/fd`).some((fd) => {
      try {
        const target = readlinkSync(`/proc/${pid}/fd/${fd}`);
        return target.startsWith(folder + '/') && target.endsWith('(deleted)');
      } catch {
        return false;
      }
    });
  } catch {
    return false;
  }
};

it('finishes a 200 MB save when the app is quit during it, and ends cleanly', async () => {
  // The shell's own process for this test's app.
  const pids = processesOf(app, 'quillo');
  expect(pids).toEqual([expect.stringMatching(/^\d+$/)]);
  const pid = pids[0];
  const folder = join(app.home, 'out');
  mkdirSync(folder);
  const target = join(folder, 'large.pdf');
  const size = 200 * 1024 * 1024;
  await app.run(
    `const bytes = new Uint8Array(args[1]);
     for (let i = 0; i < bytes.length; i += 4096) bytes[i] = (i >> 12) & 255;
     const chosen = await window.__QUILLO__.facility('dialog.save', { defaultPath: args[0] });
     window.__QUILLO__.invoke('write_file', bytes, { headers: { 'x-path': encodeURIComponent(chosen) } }).catch(() => {});`,
    target,
    size,
  );
  await expect.poll(() => writing(pid, folder), { timeout: 120_000, interval: 20 }).toBe(true);
  // Closing the only window quits the application.
  await app.webdriver('DELETE', '/window', undefined, 10_000).catch(() => {});
  await expect.poll(() => existsSync(`/proc/${pid}`), { timeout: 120_000, interval: 250 }).toBe(false);

  expect(readdirSync(folder)).toEqual(['large.pdf']);
  expect(statSync(target).size).toBe(size);
  const bytes = readFileSync(target);
  expect([bytes[0], bytes[4096 * 7], bytes[size - 4096]]).toEqual([0, 7, ((size - 4096) >> 12) & 255]);
  const log = existsSync(app.logFile) ? readFileSync(app.logFile, 'utf8') : '';
  expect(log).not.toMatch(/\[ERROR\]/);
});
