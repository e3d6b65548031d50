// Secrets kept in the desktop's Secret Service for the page.
import { afterAll, beforeAll, expect, it } from 'vitest';
import { launch, type Desktop } from './driver';

let app: Desktop;
beforeAll(async () => {
  app = await launch({ keyring: true });
});
afterAll(() => app?.close());

const call = (name: string, args: Record<string, string>) =>
  app.run(`return window.__QUILLO__.invoke(args[0], args[1])`, name, args);

it('stores, replaces, reads and deletes a secret; missing ones read as null', async () => {
  expect(await call('secret_get', { key: 'never-written' })).toBeNull();
  await call('secret_set', { key: 'session-token', value: 'first' });
  const value = 'אסימון 🔐 token';
  expect(await call('secret_set', { key: 'session-token', value })).toBeNull();
  expect(await call('secret_get', { key: 'session-token' })).toBe(value);
  expect(await call('secret_delete', { key: 'session-token' })).toBeNull();
  expect(await call('secret_get', { key: 'session-token' })).toBeNull();
  expect(await call('secret_delete', { key: 'session-token' })).toBeNull();
});

it('refuses an empty key with a text', async () => {
  const out = await app.fail(`return window.__QUILLO__.invoke('secret_get', { key: '' })`);
  expect(out.type).toBe('string');
  expect(out.reason).not.toBe('');
});
