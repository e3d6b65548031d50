import { beforeEach, describe, expect, it, vi } from 'vitest';

// A desktop-like platform: cloud on, secrets in a map, fetch answered per test.
const keyring = new Map<string, string>();
const secrets = {
  get: vi.fn(async (k: string) => keyring.get(k) ?? null),
  set: vi.fn(async (k: string, v: string) => void keyring.set(k, v)),
  remove: vi.fn(async (k: string) => void keyring.delete(k)),
};
type Handler = (path: string, init: RequestInit) => Response | Promise<Response>;
let handler: Handler;
const requests: { path: string; body: unknown; auth: string | undefined }[] = [];
vi.mock('@/foundation/platform', () => ({
  platform: {
    kind: 'desktop',
    cloud: true,
    secrets,
    fetch: (input: string, init: RequestInit) => {
      const path = new URL(input).pathname.replace('/api/v1', '');
      const headers = init.headers as Record<string, string>;
      requests.push({ path, body: init.body, auth: headers.Authorization });
      return Promise.resolve(handler(path, init));
    },
  },
}));

const { AuthStore, TOKEN_KEY, hasOrganization } = await import('./AuthStore');
const { apiGet } = await import('./api');

const json = (status: number, body: unknown) => new Response(JSON.stringify(body), { status });
const ACCOUNT = { user: { name: 'Dana Levi', email: 'dana@x.example' }, tenants: [{ id: 't1', name: 'Office' }], tenant_id: 't1' };

beforeEach(() => {
  keyring.clear();
  requests.length = 0;
  for (const f of Object.values(secrets)) f.mockClear();
  handler = () => json(200, ACCOUNT);
  AuthStore.set({ phase: 'signed-out', me: null, offline: false });
});

async function signedIn() {
  keyring.set(TOKEN_KEY, 'tok');
  await AuthStore.restore();
  expect(AuthStore.get().phase).toBe('signed-in');
  requests.length = 0;
}

describe('restore', () => {
  it('with no stored token makes no request and shows no offline banner', async () => {
    await AuthStore.restore();
    expect(requests).toEqual([]);
    expect(AuthStore.get()).toEqual({ phase: 'signed-out', me: null, offline: false });
  });

  it('signs in from the keyring token', async () => {
    keyring.set(TOKEN_KEY, 'tok');
    await AuthStore.restore();
    expect(requests).toEqual([{ path: '/auth/me', body: undefined, auth: 'Bearer tok' }]);
    expect(AuthStore.get()).toMatchObject({ phase: 'signed-in', me: ACCOUNT, offline: false });
    expect(hasOrganization(AuthStore.get())).toBe(true);
  });

  it('removes a token the server no longer knows', async () => {
    keyring.set(TOKEN_KEY, 'old');
    handler = () => json(401, { code: 'unauthorized', message: 'Sign in again' });
    await AuthStore.restore();
    expect(keyring.has(TOKEN_KEY)).toBe(false);
    expect(AuthStore.get()).toEqual({ phase: 'signed-out', me: null, offline: false });
  });

  it('keeps the token and goes offline when the server is unreachable; Retry uses it again', async () => {
    keyring.set(TOKEN_KEY, 'tok');
    handler = () => Promise.reject(new TypeError('refused'));
    await AuthStore.restore();
    expect(AuthStore.get()).toEqual({ phase: 'signed-out', me: null, offline: true });
    expect(keyring.get(TOKEN_KEY)).toBe('tok');
    handler = () => json(200, ACCOUNT);
    await AuthStore.restore();
    expect(AuthStore.get()).toMatchObject({ phase: 'signed-in', offline: false });
  });

  it('treats a keyring failure as no token', async () => {
    secrets.get.mockRejectedValueOnce('locked');
    await AuthStore.restore();
    expect(requests).toEqual([]);
    expect(AuthStore.get().phase).toBe('signed-out');
  });
});

describe('sign-in', () => {
  it('yields the challenge of a second factor and changes nothing', async () => {
    handler = () => json(200, { mfa_required: true, mfa_token: 'm1' });
    expect(await AuthStore.login('dana@x.example', 'pw')).toEqual({ mfa_required: true, mfa_token: 'm1' });
    expect(AuthStore.get().phase).toBe('signed-out');
    expect(keyring.size).toBe(0);
  });

  it('sends the code without white space and keeps the session token in the keyring only', async () => {
    handler = () => json(200, { ...ACCOUNT, tenant_id: '', session_token: 'new-token' });
    await AuthStore.verifyMfa('m1', ' 123 456\t');
    expect(JSON.parse(requests[0].body as string)).toEqual({ mfa_token: 'm1', code: '123456' });
    expect(keyring.get(TOKEN_KEY)).toBe('new-token');
    expect(AuthStore.get().me).not.toHaveProperty('session_token');
    expect(hasOrganization(AuthStore.get())).toBe(false);
    // The client now sends it.
    await apiGet('/documents');
    expect(requests[1].auth).toBe('Bearer new-token');
  });

  it('works for the run when the keyring refuses, with a warning', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    secrets.set.mockRejectedValueOnce('The keyring is locked');
    handler = () => json(200, { ...ACCOUNT, session_token: 't' });
    await AuthStore.login('dana@x.example', 'pw');
    expect(AuthStore.get().phase).toBe('signed-in');
    expect(warn).toHaveBeenCalledWith('keychain:', 'The keyring is locked');
    warn.mockRestore();
  });

  it('passes wrong credentials to the caller and signs nobody out', async () => {
    await signedIn();
    handler = () => json(401, { code: 'invalid_credentials', message: 'Wrong e-mail or password' });
    await expect(AuthStore.login('a@b.example', 'x')).rejects.toMatchObject({ message: 'Wrong e-mail or password' });
    expect(AuthStore.get().phase).toBe('signed-in');
  });
});

describe('a restore overtaken by a sign-in', () => {
  const NEW = { ...ACCOUNT, user: { name: 'Omer', email: 'omer@x.example' }, session_token: 'new' };
  const newSessionStands = async () => {
    expect(AuthStore.get()).toMatchObject({ phase: 'signed-in', me: { user: { name: 'Omer' } }, offline: false });
    expect(keyring.get(TOKEN_KEY)).toBe('new');
    requests.length = 0;
    handler = () => json(200, []);
    await apiGet('/documents');
    expect(requests[0].auth).toBe('Bearer new');
  };

  // Whatever the old token's answer is, it arrives after the new sign-in.
  it.each([
    ['refused', () => json(401, { code: 'unauthorized', message: 'Sign in again' })],
    ['accepted', () => json(200, ACCOUNT)],
    ['unreachable', () => Promise.reject(new TypeError('refused'))],
  ])('leaves the new session alone when the old token is %s', async (_name, oldAnswer) => {
    keyring.set(TOKEN_KEY, 'old');
    let answerOld!: () => void;
    handler = (path) =>
      path === '/auth/me' ? new Promise<Response>((resolve, reject) => (answerOld = () => Promise.resolve().then(oldAnswer).then(resolve, reject))) : json(200, NEW);
    const restoring = AuthStore.restore();
    await vi.waitFor(() => expect(requests.map((r) => r.path)).toEqual(['/auth/me']));
    await AuthStore.login('omer@x.example', 'pw');
    answerOld();
    await restoring;
    await newSessionStands();
  });

  it('does not take up the old token when the keyring answers after the sign-in', async () => {
    keyring.set(TOKEN_KEY, 'old');
    let read!: () => void;
    secrets.get.mockImplementationOnce((k: string) => new Promise((resolve) => (read = () => resolve(k === TOKEN_KEY ? 'old' : null))));
    handler = () => json(200, NEW);
    const restoring = AuthStore.restore();
    await AuthStore.login('omer@x.example', 'pw');
    read();
    await restoring;
    expect(requests.map((r) => r.path)).toEqual(['/auth/login']);
    await newSessionStands();
  });
});

describe('organizations and sign-out', () => {
  it('replaces the account on a switch and keeps it when the switch fails', async () => {
    await signedIn();
    const other = { ...ACCOUNT, tenant_id: 't2', tenants: [...ACCOUNT.tenants, { id: 't2', name: 'Other' }] };
    handler = () => json(200, other);
    await AuthStore.switchTenant('t2');
    expect(AuthStore.get().me).toEqual(other);
    handler = () => json(403, { code: 'not_member', message: 'No' });
    await expect(AuthStore.switchTenant('t3')).rejects.toMatchObject({ code: 'not_member' });
    expect(AuthStore.get().me).toEqual(other);
  });

  it('signs out on the server, and locally even when the server is unreachable', async () => {
    await signedIn();
    handler = () => Promise.reject(new TypeError('down'));
    await AuthStore.logout();
    expect(requests.map((r) => [r.path, r.body])).toEqual([['/auth/logout', '{}']]);
    expect(keyring.has(TOKEN_KEY)).toBe(false);
    expect(AuthStore.get()).toEqual({ phase: 'signed-out', me: null, offline: false });
  });

  it('while signed out makes no request but still removes the keyring entry', async () => {
    keyring.set(TOKEN_KEY, 'stale');
    await AuthStore.logout();
    expect(requests).toEqual([]);
    expect(keyring.has(TOKEN_KEY)).toBe(false);
  });

  it('drops back to signed out on any 401 to a document request', async () => {
    await signedIn();
    handler = () => json(401, { code: 'unauthorized', message: 'Session ended' });
    await expect(apiGet('/documents')).rejects.toMatchObject({ status: 401 });
    expect(AuthStore.get().phase).toBe('signed-out');
    await vi.waitFor(() => expect(keyring.has(TOKEN_KEY)).toBe(false));
    await apiGet('/documents').catch(() => {});
    expect(requests.at(-1)!.auth).toBeUndefined();
  });
});
