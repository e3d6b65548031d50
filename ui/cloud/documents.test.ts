import { beforeEach, describe, expect, it, vi } from 'vitest';

import { answerWith, sent, type Answer } from './testing/answeredPlatform';

vi.mock('@/foundation/platform', () => import('./testing/answeredPlatform'));

// Every file parses to a one-page document named by its bytes, at once or
// when the test opens the gate.
interface FakePdf {
  label: string;
  numPages: number;
  getPage(): Promise<{ getViewport(): { width: number; height: number } }>;
}
let parseGate: Promise<void> | null = null;
vi.mock('@/document/pdf', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/document/pdf')>()),
  loadPdf: async (bytes: Uint8Array): Promise<FakePdf> => {
    if (parseGate) await parseGate;
    return {
      label: new TextDecoder().decode(bytes),
      numPages: 1,
      getPage: async () => ({ getViewport: () => ({ width: 100, height: 200 }) }),
    };
  },
  openSizeReader: async () => null,
  releasePdf: () => {},
}));

const { DocumentStore } = await import('@/document/DocumentStore');
const { ViewStore } = await import('@/viewer/ViewStore');
const { ToastStore } = await import('@/foundation/kit');
const { AuthStore } = await import('./AuthStore');
const { openCloudDocument, reloadCloudDocument, uploadToCloud } = await import('./documents');
const { cloudSign } = await import('./cloudSign');

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}
const json = (status: number, body: unknown) => new Response(JSON.stringify(body), { status });
const pdf = (label: string) => new Response(new TextEncoder().encode(label));
const doc = (revision: string) => ({
  id: 'd1',
  title: 'Lease',
  status: 'draft',
  revision,
  updated_at: '',
  content: { kind: 'pdf', file: 'lease.pdf' },
});
const local = (name: string) => ({ name, bytes: new TextEncoder().encode(name), origin: { kind: 'local' as const } });
const stamp = (assetId: string | undefined, x: number) => ({
  page: 1,
  kind: 'signature' as const,
  x,
  y: 20,
  width: 100,
  height: 25,
  image: 'data:,',
  ratio: 4,
  assetId,
});
const shown = () => {
  const { file, status, pdf: parsed } = DocumentStore.get();
  return { name: file?.name, status, parsed: (parsed as unknown as FakePdf | null)?.label, origin: file?.origin };
};
const toasts = () => ToastStore.get().items.map((t) => [t.tone, t.title.en, t.body?.en]);
const flush = () => new Promise((r) => setTimeout(r, 0));

const ACCOUNT = { user: { name: 'Dana', email: 'd@x' }, tenants: [{ id: 't1', name: 'A' }, { id: 't2', name: 'B' }] };

/** The cloud document d1 at revision r1, open and ready. */
async function openLease() {
  answerWith(() => pdf('lease r1'));
  await openCloudDocument(doc('r1'));
  expect(shown()).toMatchObject({ status: 'ready', parsed: 'lease r1' });
  sent.length = 0;
}

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  DocumentStore.close();
  ViewStore.set({ signing: false });
  ToastStore.set({ items: [] });
  AuthStore.set({ phase: 'signed-in', me: { ...ACCOUNT, tenant_id: 't1' }, offline: false });
  parseGate = null;
  sent.length = 0;
});

describe('a document opened while a cloud download runs', () => {
  it('wins over the cloud document asked for before it', async () => {
    const download = deferred<Response>();
    answerWith(() => download.promise);
    const opening = openCloudDocument(doc('r1'));
    await vi.waitFor(() => expect(sent).toHaveLength(1));
    await DocumentStore.open(local('mine.pdf'));
    download.resolve(pdf('lease r1'));
    await opening;
    expect(shown()).toMatchObject({ name: 'mine.pdf', status: 'ready', parsed: 'mine.pdf', origin: { kind: 'local' } });
    expect(toasts()).toEqual([]);
  });

  // The local file opens while the new version downloads, or while it parses.
  it.each(['download', 'parse'] as const)('is not replaced by a new version of the cloud document (opened during its %s)', async (during) => {
    await openLease();
    DocumentStore.addStamp(stamp('A', 10));
    const download = deferred<Response>();
    answerWith(() => download.promise);
    const reloading = reloadCloudDocument(doc('r2'));
    await vi.waitFor(() => expect(sent).toHaveLength(1));
    let opened: Promise<unknown>;
    if (during === 'download') {
      opened = DocumentStore.open(local('mine.pdf'));
      await opened;
      DocumentStore.addStamp(stamp(undefined, 50));
      download.resolve(pdf('lease r2'));
    } else {
      const gate = deferred<void>();
      parseGate = gate.promise;
      download.resolve(pdf('lease r2'));
      await vi.waitFor(() => expect(DocumentStore.get().file?.origin).toMatchObject({ revision: 'r2' }));
      opened = DocumentStore.open(local('mine.pdf'));
      gate.resolve();
      await opened;
      DocumentStore.addStamp(stamp(undefined, 50));
    }
    expect(await reloading).toBeNull();
    await flush();
    expect(shown()).toMatchObject({ name: 'mine.pdf', status: 'ready', parsed: 'mine.pdf', origin: { kind: 'local' } });
    expect(DocumentStore.get().stamps.map((s) => [s.x, s.assetId])).toEqual([[50, undefined]]);
  });

  it('a new version downloaded before anything else opens is shown with the stamps placed again', async () => {
    await openLease();
    DocumentStore.addStamp(stamp('A', 10));
    answerWith(() => pdf('lease r2'));
    expect(await reloadCloudDocument(doc('r2'))).toHaveLength(1);
    expect(shown()).toMatchObject({ parsed: 'lease r2', origin: { kind: 'cloud', revision: 'r2', tenantId: 't1' } });
    expect(DocumentStore.get().stamps.map((s) => s.x)).toEqual([10]);
  });
});

describe('the organization of a cloud document', () => {
  it('is the one chosen when the download started, not one chosen while it ran', async () => {
    const download = deferred<Response>();
    answerWith(() => download.promise);
    const opening = openCloudDocument(doc('r1'));
    await vi.waitFor(() => expect(sent).toHaveLength(1));
    AuthStore.set({ me: { ...ACCOUNT, tenant_id: 't2' } });
    download.resolve(pdf('lease r1'));
    await opening;
    expect(shown().origin).toMatchObject({ kind: 'cloud', documentId: 'd1', tenantId: 't1' });
  });

  it('is the one chosen when an upload started', async () => {
    await DocumentStore.open(local('mine.pdf'));
    const upload = deferred<Response>();
    answerWith(() => upload.promise);
    const uploading = uploadToCloud();
    await vi.waitFor(() => expect(sent.map((r) => r.path)).toEqual(['/documents/upload']));
    AuthStore.set({ me: { ...ACCOUNT, tenant_id: 't2' } });
    upload.resolve(json(200, { ...doc('u1'), id: 'd9' }));
    await uploading;
    expect(shown().origin).toMatchObject({ kind: 'cloud', documentId: 'd9', tenantId: 't1' });
  });
});

describe('signing in Quillo with several assets', () => {
  const sign = (answers: Answer[]) => {
    answerWith((path) => (path.endsWith('/pdf/sign') ? answers.shift()! : pdf(`lease ${sent.filter((r) => r.path.endsWith('/pdf/sign')).length}`)));
  };
  const signs = () => sent.filter((r) => r.path.endsWith('/pdf/sign')).map((r) => r.body as { revision: string; asset_id: string });

  it('after a partial failure shows the newest version with the stamps not signed, so a retry signs them on it', async () => {
    await openLease();
    DocumentStore.addStamp(stamp('A', 10));
    DocumentStore.addStamp(stamp('B', 20));
    DocumentStore.addStamp(stamp('A', 30));
    ViewStore.setSigning(true);
    sign([json(200, doc('r2')), json(409, { code: 'conflict', message: 'Changed on the server' })]);
    await cloudSign();
    expect(signs().map((b) => [b.asset_id, b.revision])).toEqual([['A', 'r1'], ['B', 'r2']]);
    expect(toasts()).toEqual([['error', "Couldn't sign", 'Changed on the server']]);
    expect(shown().origin).toMatchObject({ revision: 'r2' });
    expect(DocumentStore.get().stamps.map((s) => [s.assetId, s.x])).toEqual([['B', 20]]);
    expect(ViewStore.get().signing).toBe(true);

    sent.length = 0;
    ToastStore.set({ items: [] });
    sign([json(200, doc('r3'))]);
    await cloudSign();
    expect(signs().map((b) => [b.asset_id, b.revision])).toEqual([['B', 'r2']]);
    expect(toasts()).toEqual([['success', 'Signed in Quillo', 'A new version of the document was saved']]);
    expect(shown().origin).toMatchObject({ revision: 'r3' });
    expect(DocumentStore.get().stamps).toEqual([]);
    expect(ViewStore.get().signing).toBe(false);
  });

  it('says signed when every group signed but the new version could not be loaded', async () => {
    await openLease();
    DocumentStore.addStamp(stamp('A', 10));
    answerWith((path) => (path.endsWith('/pdf/sign') ? json(200, doc('r2')) : json(500, {})));
    await cloudSign();
    expect(toasts()).toEqual([
      ['success', 'Signed in Quillo', 'A new version of the document was saved'],
      ['error', "The new version couldn't be loaded", 'Something went wrong — try again'],
    ]);
  });

  it('signs nothing while a stamp is not an organization signature', async () => {
    await openLease();
    DocumentStore.addStamp(stamp('A', 10));
    DocumentStore.addStamp({ ...stamp(undefined, 20), kind: 'textbox', text: 'Approved' });
    answerWith(() => json(200, doc('r2')));
    await cloudSign();
    expect(sent).toEqual([]);
  });
});
