// A page process that dies (a document that crashes the renderer) must not
// leave the window empty: the shell logs it and loads the interface again.
import { existsSync, readFileSync } from 'node:fs';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { launch, processesOf, type Desktop } from './driver';

let app: Desktop;
beforeAll(async () => {
  app = await launch();
});
afterAll(() => app?.close());

const webProcesses = () => processesOf(app, 'WebKitWebProcess');

it('reloads the interface in a new page process and logs the crash', async () => {
  const before = webProcesses();
  expect(before.length).toBeGreaterThan(0);
  for (const pid of before) process.kill(Number(pid), 'SIGKILL');

  await expect
    .poll(() => webProcesses().filter((p) => !before.includes(p)).length, { timeout: 20_000, interval: 250 })
    .toBeGreaterThan(0);
  const log = existsSync(app.logFile) ? readFileSync(app.logFile, 'utf8') : '';
  expect(log).toMatch(/\[quillo_desktop_lib\]\[ERROR\] the page's process crashed/);
});
