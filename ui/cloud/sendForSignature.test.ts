import { beforeEach, describe, expect, it, vi } from 'vitest';

// A desktop platform whose opener accepts or refuses, as the shell's does
// for an address it will not hand to the browser.
const opened: string[] = [];
let openerRefuses = false;
vi.mock('@/foundation/platform', () => ({
  platform: {
    kind: 'desktop',
    cloud: true,
    secrets: { get: async () => null, set: async () => {}, remove: async () => {} },
    fetch: async () => {
      throw new Error('no request expected');
    },
    openUrl: async (address: string) => {
      if (openerRefuses) throw 'not allowed: only https:// addresses are opened';
      opened.push(address);
    },
  },
}));

// The upload itself (bytes through the HTTP client) is covered against the service; here it only answers.
let uploads = 0;
let uploadFails = false;
vi.mock('./documents', async (original) => ({
  ...(await original<typeof import('./documents')>()),
  uploadOpenDocument: async () => {
    uploads++;
    if (uploadFails) throw new Error('upload failed');
    return { id: 'new1', title: 'Lease', status: 'draft', revision: 'r1', updated_at: '' };
  },
}));

const { sendForSignature } = await import('./sendForSignature');
const { AuthStore } = await import('./AuthStore');
const { ServerStore } = await import('./ServerStore');
const { DocumentStore } = await import('@/document/DocumentStore');
const { ToastStore } = await import('@/foundation/kit');

const SERVER = 'http://127.0.0.1:8080';
const toasts = () => ToastStore.get().items.map((t) => [t.tone, t.title.en, t.body?.en]);
const LOCAL = { kind: 'local' } as const;
const OURS = { kind: 'cloud', documentId: 'old1', revision: 'r1', signable: true, tenantId: 't1', status: 'draft' } as const;

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  opened.length = 0;
  uploads = 0;
  openerRefuses = false;
  uploadFails = false;
  ToastStore.set({ items: [] });
  ServerStore.set({ server: SERVER });
  AuthStore.set({ phase: 'signed-in', me: { user: { name: 'Dana', email: 'd@x' }, tenants: [{ id: 't1', name: 'O' }], tenant_id: 't1' } });
});

const openWith = (origin: typeof LOCAL | typeof OURS) =>
  DocumentStore.set({ status: 'ready', file: { name: 'Lease.pdf', bytes: new Uint8Array(), origin }, stamps: [] });

describe('sending for others to sign', () => {
  it.each([
    ['a local document, uploaded first', LOCAL, 1, 'new1'],
    ['an unchanged document of the organization', OURS, 0, 'old1'],
  ])('with %s, reports a send page the opener refused as such, not as a failed upload', async (_what, origin, uploaded, id) => {
    openWith(origin);
    openerRefuses = true;
    await sendForSignature();
    const address = `${SERVER}/documents/${id}?send=1`;
    expect(uploads).toBe(uploaded);
    expect(toasts()).toEqual([
      ['error', "The document is in Quillo, but the send page didn't open", `Open ${address} in your browser to choose the signers`],
    ]);
    expect(ToastStore.get().items[0].body?.he).toContain(address);
  });

  it('opens the send page after the upload, and names a failed upload as such', async () => {
    openWith(LOCAL);
    await sendForSignature();
    expect(opened).toEqual([`${SERVER}/documents/new1?send=1`]);
    expect(toasts()).toEqual([['success', 'The document is in Quillo — continue in your browser', 'Choose the signers there and send']]);

    ToastStore.set({ items: [] });
    openWith(LOCAL);
    uploadFails = true;
    await sendForSignature();
    expect(opened).toHaveLength(1);
    expect(toasts()).toEqual([['error', "Couldn't upload to Quillo", 'Something went wrong — try again']]);
  });
});
