// A keyring that never answers (a prompt left unanswered): secret calls fail
// at the time limit instead of waiting for ever, the cloud session goes on as
// without a keyring, and quitting does not wait for the keyring.
import { existsSync } from 'node:fs';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { launch, processesOf, type Desktop } from './driver';

let app: Desktop;
beforeAll(async () => {
  app = await launch({ silentKeyring: true, env: { QUILLO_SECRET_TIME_LIMIT_SECONDS: '2' } });
});
afterAll(() => app?.close());

const fail = (name: string, args: Record<string, string>) =>
  app.fail(`return window.__QUILLO__.invoke(args[0], args[1])`, name, args);

it('answers each call with a failure at the limit, calls queued behind included, then quits at once', async () => {
  const pids = processesOf(app, 'quillo');
  expect(pids).toEqual([expect.stringMatching(/^\d+$/)]);
  // Three calls at once queue behind one another on the keyring's thread.
  const outcomes = await app.run(
    `const calls = [
       window.__QUILLO__.invoke('secret_get', { key: 'session-token' }),
       window.__QUILLO__.invoke('secret_set', { key: 'session-token', value: 'v' }),
       window.__QUILLO__.invoke('secret_delete', { key: 'session-token' }),
     ];
     return Promise.all(calls.map((c) => c.then((v) => ({ ok: v }), (e) => ({ failed: String(e) }))));`,
  );
  expect(outcomes).toEqual(Array(3).fill({ failed: 'The keyring did not answer in time' }));
  expect((await fail('secret_get', { key: 'session-token' })).reason).toBe('The keyring did not answer in time');

  // A call waiting on the keyring while the window closes does not hold the quit.
  await app.run(`window.__QUILLO__.invoke('secret_get', { key: 'session-token' }).catch(() => {});`);
  await app.webdriver('DELETE', '/window', undefined, 10_000).catch(() => {});
  await expect.poll(() => existsSync(`/proc/${pids[0]}`), { timeout: 10_000, interval: 100 }).toBe(false);
});
