// A page process that dies (a document that crashes the renderer) must not
// leave the window empty: the shell logs it and loads the interface again.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { launch, type Desktop } from './driver';

let app: Desktop;
beforeAll(async () => {
  app = await launch();
});
afterAll(() => app?.close());

// The web processes of this test's app, found by its isolated HOME.
const webProcesses = () =>
  execFileSync(
    'sh',
    ['-c', `for p in /proc/[0-9]*; do [ "$(basename "$(readlink $p/exe 2>/dev/null)")" = WebKitWebProcess ] && tr '\\0' '\\n' < $p/environ 2>/dev/null | grep -qx "HOME=$0" && echo \${p#/proc/}; done; true`, app.home],
    { encoding: 'utf8' },
  )
    .split('\n')
    .filter(Boolean);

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
