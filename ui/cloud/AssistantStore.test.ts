import { beforeEach, describe, expect, it, vi } from 'vitest';

import { answerWith, sent } from './testing/answeredPlatform';

vi.mock('@/foundation/platform', () => import('./testing/answeredPlatform'));

// Showing a new version downloads and parses a PDF; here it only records the call, or fails when told to.
const reloaded: unknown[] = [];
let reloadFails = false;
vi.mock('./documents', async (original) => ({
  ...(await original<typeof import('./documents')>()),
  reloadCloudDocument: async (doc: unknown) => {
    reloaded.push(doc);
    if (reloadFails) throw new Error('download failed');
    return [];
  },
}));

const { AssistantStore, ask, applyFills, undoFills, editFill, canUndo } = await import('./AssistantStore');
const { CloudVersions } = await import('./documents');
const { cloudSign } = await import('./cloudSign');
const { AuthStore } = await import('./AuthStore');
const { DocumentStore } = await import('@/document/DocumentStore');
const { ToastStore } = await import('@/foundation/kit');

const json = (status: number, body: unknown) => new Response(JSON.stringify(body), { status });
const fill = (text: string, slot: string) => ({ slot, page: 1, x: 1, y: 2, width: 30, height: 10, label: `${slot} [___]`, text });
const DOC = { id: 'd1', title: 'Lease', status: 'draft', revision: 'r2', updated_at: '', content: { kind: 'pdf', file: 'x.pdf' } };
const toasts = () => ToastStore.get().items.map((t) => [t.title.en, t.body?.en]);

beforeEach(() => {
  // Every failure is also written as a console warning; not needed here.
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  sent.length = 0;
  reloaded.length = 0;
  reloadFails = false;
  ToastStore.set({ items: [] });
  AuthStore.set({ phase: 'signed-in', me: { user: { name: 'Dana', email: 'd@x' }, tenants: [{ id: 't1', name: 'O' }], tenant_id: 't1' } });
  DocumentStore.set({
    status: 'ready',
    file: {
      name: 'Lease.pdf',
      bytes: new Uint8Array(),
      origin: { kind: 'cloud', documentId: 'd1', revision: 'r1', signable: true, tenantId: 't1', status: 'draft' },
    },
  });
  AssistantStore.set({ documentId: 'd1', entries: [] });
  CloudVersions.set({ seen: {} });
});

describe('asking', () => {
  it('withdraws earlier proposals, and takes an answer already applied as applied', async () => {
    answerWith(() => json(200, { answer: 'Two blanks', fills: [fill('Dana', 'a'), fill('', 'b')], model: 'm' }));
    await ask('  fill in  ');
    answerWith(() => json(200, { answer: 'Done', fills: [fill('01/01/2026', 'c')], applied: true, version: 7, document: DOC }));
    await ask('fill the date');

    const [first, second] = AssistantStore.get().entries;
    expect(sent[0]).toEqual({ path: '/documents/d1/pdf/ask', body: { question: 'fill in' } });
    expect(first.fills).toEqual([]);
    expect(second).toMatchObject({ state: 'done', fills: [], applied: { version: 7, fills: [fill('01/01/2026', 'c')] } });
    expect(reloaded).toEqual([DOC]);
    expect(toasts()).toEqual([['Filled in — version 7 created', 'The original file is kept unchanged in Quillo.']]);
  });

  it('treats an applied answer without a version as proposals, with missing defaulted', async () => {
    answerWith(() => json(200, { fills: [fill('x', 'a')], applied: true }));
    await ask('fill');
    expect(AssistantStore.get().entries[0]).toMatchObject({ state: 'done', fills: [fill('x', 'a')], res: { missing: [] } });
    expect(AssistantStore.get().entries[0].applied).toBeUndefined();
  });

  it.each([
    [json(422, { code: 'no_text', message: 'x' }), 'no_text', 'This PDF has no text layer (scanned). Read it with OCR on the Quillo website first.'],
    [json(409, { code: 'other', message: 'Server says no' }), 'other', 'Server says no'],
    [new Response('not json', { status: 200 }), '', 'Something went wrong — try again'],
  ])('keeps a failure inside the conversation (%#)', async (response, code, text) => {
    answerWith(() => response);
    await ask('what?');
    expect(AssistantStore.get().entries[0]).toMatchObject({ state: 'error', code, message: { en: text } });
    expect(toasts()).toEqual([]);
  });
});

describe('applying and undoing', () => {
  async function proposals() {
    answerWith(() => json(200, { answer: '', fills: [fill('Dana', 'a'), fill('', 'b')] }));
    await ask('fill');
    return AssistantStore.get().entries[0].id;
  }

  it('sends only the non-blank fills, as edited, with the revision, then undoes to the version before', async () => {
    const id = await proposals();
    editFill(id, 0, ' Dana Levi ');
    answerWith(() => json(200, { document: DOC, version: 5 }));
    await applyFills(id);
    expect(sent.at(-1)).toEqual({ path: '/documents/d1/pdf/fill', body: { revision: 'r1', fills: [fill(' Dana Levi ', 'a')] } });
    expect(AssistantStore.get().entries[0]).toMatchObject({ applying: false, fills: [], applied: { version: 5 } });

    answerWith(() => json(200, DOC));
    await undoFills(id);
    expect(sent.at(-1)).toEqual({ path: '/documents/d1/pdf/restore', body: { version: 4 } });
    expect(AssistantStore.get().entries[0]).toMatchObject({ applying: false, undone: true });
    expect(toasts().at(-1)).toEqual(['The fills were undone — the previous version was restored', undefined]);
  });

  it.each([
    [json(409, { code: 'locked', message: 'Locked here' }), 'The document is locked — sent for signature, signed or decided — so nothing was filled.'],
    [json(409, { code: 'conflict', message: 'Changed' }), 'The document changed meanwhile — open it again and try again.'],
    [json(409, {}), 'The document changed meanwhile — open it again and try again.'],
    [json(403, { code: 'permission', message: 'Not yours' }), 'Not yours'],
  ])('reports a refused apply in a toast and keeps the proposals (%#)', async (response, body) => {
    const id = await proposals();
    answerWith(() => response);
    await applyFills(id);
    expect(toasts()).toEqual([["Couldn't apply the fills", body]]);
    expect(AssistantStore.get().entries[0]).toMatchObject({ applying: false, fills: [fill('Dana', 'a'), fill('', 'b')] });
  });

  it('keeps a change the server made when its new version cannot be loaded here, so it can still be undone', async () => {
    reloadFails = true;
    const notLoaded = ["The new version couldn't be loaded", 'Something went wrong — try again'];
    answerWith(() => json(200, { answer: 'Done', fills: [fill('x', 'c')], applied: true, version: 3, document: DOC }));
    await ask('fill the date');
    expect(AssistantStore.get().entries[0]).toMatchObject({ state: 'done', applied: { version: 3 } });
    expect(toasts()).toEqual([notLoaded]);

    answerWith(() => json(200, { answer: '', fills: [fill('Dana', 'a')] }));
    await ask('fill');
    const id = AssistantStore.get().entries[1].id;
    answerWith(() => json(200, { document: DOC, version: 5 }));
    await applyFills(id);
    expect(AssistantStore.get().entries[1]).toMatchObject({ state: 'done', applying: false, fills: [], applied: { version: 5 } });
    expect(toasts()).toEqual([notLoaded, notLoaded]);

    answerWith(() => json(200, DOC));
    await undoFills(id);
    expect(sent.at(-1)).toEqual({ path: '/documents/d1/pdf/restore', body: { version: 4 } });
    expect(AssistantStore.get().entries[1]).toMatchObject({ applying: false, undone: true });
    expect(toasts()).toEqual([notLoaded, notLoaded, notLoaded]);
    expect(reloaded).toHaveLength(3);
  });
});

describe('undo after later versions', () => {
  async function apply(slot: string, version: number, revision: string) {
    answerWith(() => json(200, { answer: '', fills: [fill('Dana', slot)] }));
    await ask(`fill ${slot}`);
    const id = AssistantStore.get().entries.at(-1)!.id;
    answerWith(() => json(200, { document: { ...DOC, revision }, version }));
    await applyFills(id);
    return id;
  }
  const undoable = (id: string) => canUndo(AssistantStore.get().entries.find((e) => e.id === id)!, 'd1');
  const restores = () => sent.filter((r) => r.path.endsWith('/pdf/restore')).map((r) => r.body);

  it('is not offered once the document was signed in Quillo after the fill', async () => {
    const a = await apply('a', 2, 'r2');
    expect(undoable(a)).toBe(true);
    DocumentStore.addStamp({ page: 1, kind: 'signature', x: 1, y: 2, width: 30, height: 10, image: 'data:,', ratio: 3, assetId: 'A' });
    answerWith(() => json(200, { ...DOC, revision: 'r3' }));
    await cloudSign();
    expect(sent.at(-1)!.path).toBe('/documents/d1/pdf/sign');
    expect(undoable(a)).toBe(false);
    await undoFills(a);
    expect(restores()).toEqual([]);
  });

  it('undoes only the newest fill, so undoing the later one never brings the earlier back', async () => {
    const a = await apply('a', 2, 'r2');
    const b = await apply('b', 3, 'r3');
    expect([undoable(a), undoable(b)]).toEqual([false, true]);
    await undoFills(a);
    expect(restores()).toEqual([]);
    answerWith(() => json(200, { ...DOC, revision: 'r4' }));
    await undoFills(b);
    await undoFills(a);
    expect(restores()).toEqual([{ version: 2 }]);
    expect([undoable(a), undoable(b)]).toEqual([false, false]);
  });
});
