import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { OpenedFile } from '@/foundation/platform';

// Parsing is faked by the bytes' text: "bad" is not a PDF, "locked" needs a
// password, a text starting with "slow" waits for `slow`'s gate, anything else
// opens with one page.
const slow = { gate: Promise.resolve(), open: () => {} };
vi.mock('./pdf', async (importOriginal) => {
  const real = await importOriginal<typeof import('./pdf')>();
  return {
    ...real,
    loadPdf: async (bytes: Uint8Array) => {
      let text = new TextDecoder().decode(bytes);
      if (text.startsWith('slow')) {
        await slow.gate;
        text = text.slice(4);
      }
      if (text === 'bad') throw Object.assign(new Error('Invalid PDF structure.'), { name: 'InvalidPDFException' });
      if (text === 'locked') throw new real.PdfPasswordError(false);
      return { numPages: 1, getPage: async () => ({ getViewport: () => ({ width: 10, height: 10 }) }) };
    },
    releasePdf: () => {},
  };
});

const files = new Map<string, string>();
const platform = {
  kind: 'desktop',
  log: vi.fn(),
  setTitle: vi.fn(),
  pickPdf: vi.fn(),
  readPath: vi.fn(async (path: string): Promise<OpenedFile> => {
    const text = files.get(path);
    if (text === undefined) throw new Error(`no such file: ${path}`);
    return { name: path.split('/').pop()!, bytes: new TextEncoder().encode(text), path };
  }),
  onOpenFiles: vi.fn(),
};
vi.mock('@/foundation/platform', () => ({ platform }));

const answers: boolean[] = [];
const kit = {
  askConfirm: vi.fn(async () => answers.shift() ?? false),
  showToast: vi.fn(),
};
vi.mock('@/foundation/kit', () => kit);

const { DocumentStore } = await import('./DocumentStore');
const { RecentFiles, parseRecent } = await import('./RecentFiles');
const opening = await import('./opening');

const stamp = { page: 1, kind: 'signature' as const, x: 0, y: 0, width: 10, height: 5, image: 'data:,', ratio: 2 };

beforeEach(() => {
  vi.clearAllMocks();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  DocumentStore.close();
  RecentFiles.clear();
  files.clear();
  answers.length = 0;
});

describe('RecentFiles', () => {
  it.each([
    ['missing', null, []],
    ['not JSON', '{oops', []],
    ['an object, not a list', '{"path":"/a.pdf"}', []],
    ['entries without a text path are dropped', '[{"path":3},{"name":"x"},null,{"path":"/a.pdf","name":"a.pdf","openedAt":5}]', [{ path: '/a.pdf', name: 'a.pdf', openedAt: 5 }]],
    ['a bookmark is kept', '[{"path":"/b.pdf","name":"b.pdf","openedAt":1,"bookmark":"bm"}]', [{ path: '/b.pdf', name: 'b.pdf', openedAt: 1, bookmark: 'bm' }]],
  ])('reads %s', (_name, text, expected) => {
    expect(parseRecent(text)).toEqual(expected);
  });

  it('keeps one entry per path, newest first, at most twelve', () => {
    for (let i = 1; i <= 13; i++) RecentFiles.add(`/d/${i}.pdf`, `${i}.pdf`);
    RecentFiles.add('/d/5.pdf', '5.pdf', 'mark');
    RecentFiles.add('/d/5.pdf', 'renamed.pdf');
    const list = RecentFiles.get().files;
    expect(list).toHaveLength(12);
    expect(list[0]).toMatchObject({ path: '/d/5.pdf', name: 'renamed.pdf', bookmark: 'mark' });
    expect(list.filter((f) => f.path === '/d/5.pdf')).toHaveLength(1);
    expect(list.some((f) => f.path === '/d/1.pdf')).toBe(false);
  });
});

describe('opening by path', () => {
  it('remembers a file waiting for its password and titles the window while it loads', async () => {
    files.set('/docs/secret.pdf', 'locked');
    const unsubscribe = opening.syncWindowTitle();
    const done = opening.openPath('/docs/secret.pdf');
    await vi.waitFor(() => expect(DocumentStore.get().status).not.toBe('idle'));
    expect(platform.setTitle).toHaveBeenLastCalledWith('secret.pdf — Quillo');
    await done;
    expect(DocumentStore.get().status).toBe('password');
    expect(RecentFiles.get().files[0]).toMatchObject({ path: '/docs/secret.pdf', name: 'secret.pdf' });
    DocumentStore.close();
    expect(platform.setTitle).toHaveBeenLastCalledWith('Quillo');
    unsubscribe();
  });

  it('reports an unreadable path, drops it from the list and keeps the open document', async () => {
    files.set('/docs/a.pdf', 'pdf');
    await opening.openPath('/docs/a.pdf');
    DocumentStore.addStamp(stamp);
    RecentFiles.add('/gone.pdf', 'gone.pdf');
    await opening.openPath('/gone.pdf');
    expect(kit.askConfirm).not.toHaveBeenCalled();
    expect(kit.showToast).toHaveBeenCalledWith(
      'error',
      { he: 'הקובץ לא נמצא או שאין גישה אליו', en: "The file wasn't found or can't be read" },
      { body: { he: '/gone.pdf', en: '/gone.pdf' } },
    );
    expect(console.warn).toHaveBeenCalledWith('open path:', expect.any(Error));
    expect(RecentFiles.get().files.map((f) => f.path)).toEqual(['/docs/a.pdf']);
    expect(DocumentStore.get()).toMatchObject({ status: 'ready', stamps: [expect.objectContaining({ page: 1 })] });
  });

  it('shows the damage, logs a good open and remembers only files that did not fail', async () => {
    files.set('/docs/bad.pdf', 'bad');
    files.set('/docs/good.pdf', 'pdf');
    await opening.openPath('/docs/bad.pdf');
    expect(kit.showToast).toHaveBeenCalledWith(
      'error',
      { he: 'הקובץ פגום או שאינו קובץ PDF', en: 'The file is damaged or not a PDF' },
      { body: { he: 'bad.pdf', en: 'bad.pdf' } },
    );
    await opening.openPath('/docs/good.pdf');
    expect(platform.log).toHaveBeenCalledWith('opened a PDF: 1 page(s), local');
    expect(RecentFiles.get().files.map((f) => f.path)).toEqual(['/docs/good.pdf']);
  });

  it.each([
    ['fails', 'bad'],
    ['opens', 'pdf'],
  ])('stays silent about a load overtaken by a later one that %s', async (_what, later) => {
    slow.gate = new Promise((resolve) => (slow.open = resolve));
    files.set('/d/a.pdf', 'slowbad');
    files.set('/d/b.pdf', later);
    const a = opening.openPath('/d/a.pdf');
    await vi.waitFor(() => expect(DocumentStore.get().file?.name).toBe('a.pdf'));
    await opening.openPath('/d/b.pdf');
    slow.open();
    await a;
    expect(DocumentStore.get().file?.name).toBe('b.pdf');
    expect(kit.showToast).toHaveBeenCalledTimes(later === 'bad' ? 1 : 0);
    expect(RecentFiles.get().files.map((f) => f.path)).toEqual(later === 'bad' ? [] : ['/d/b.pdf']);
    expect(platform.log).toHaveBeenCalledTimes(later === 'bad' ? 0 : 1);
  });

  it('opens only the first PDF of a batch handed over by the system', async () => {
    files.set('/d/one.pdf', 'pdf');
    files.set('/d/two.PDF', 'pdf');
    opening.subscribeOpenFiles();
    const deliver = platform.onOpenFiles.mock.calls[0][0] as (paths: string[]) => void;
    deliver(['/d/notes.txt', '/d/two.PDF', '/d/one.pdf']);
    await vi.waitFor(() => expect(DocumentStore.get().status).toBe('ready'));
    expect(platform.readPath).toHaveBeenCalledTimes(1);
    expect(DocumentStore.get().file?.name).toBe('two.PDF');
    deliver(['/d/readme.md']);
    expect(platform.readPath).toHaveBeenCalledTimes(1);
  });
});

describe('the unsaved-stamps guard', () => {
  it('keeps the document and its stamps when the user declines, and replaces them when they agree', async () => {
    files.set('/d/a.pdf', 'pdf');
    await opening.openPath('/d/a.pdf');
    DocumentStore.addStamp(stamp);
    platform.pickPdf.mockResolvedValue({ name: 'b.pdf', bytes: new TextEncoder().encode('pdf') });

    answers.push(false);
    await opening.openFromDialog();
    expect(kit.askConfirm).toHaveBeenCalledWith(
      { he: 'החתימות עוד לא נשמרו', en: "The signatures aren't saved" },
      expect.objectContaining({ danger: true, confirm: { he: 'המשך בלי לשמור', en: 'Continue without saving' } }),
    );
    expect(DocumentStore.get()).toMatchObject({ file: { name: 'a.pdf' }, stamps: [expect.anything()] });

    answers.push(true);
    await opening.openFromDialog();
    expect(DocumentStore.get()).toMatchObject({ file: { name: 'b.pdf' }, stamps: [] });
  });

  it('closing without stamps asks nothing; declining keeps the document', async () => {
    files.set('/d/a.pdf', 'pdf');
    await opening.openPath('/d/a.pdf');
    expect(await opening.closeDocument()).toBe(true);
    expect(kit.askConfirm).not.toHaveBeenCalled();
    expect(DocumentStore.get().status).toBe('idle');
    await opening.openPath('/d/a.pdf');
    DocumentStore.addStamp(stamp);
    answers.push(false);
    expect(await opening.closeDocument()).toBe(false);
    expect(DocumentStore.get().status).toBe('ready');
  });

  it('tells listeners before a document opens anew, never for a declined replacement', async () => {
    const heard = vi.fn(() => expect(DocumentStore.get().status).not.toBe('loading'));
    const stop = opening.onDocumentOpening(heard);
    files.set('/d/a.pdf', 'pdf');
    await opening.openPath('/d/a.pdf');
    DocumentStore.addStamp(stamp);
    await opening.openPath('/d/a.pdf');
    stop();
    DocumentStore.clearStamps();
    await opening.openPath('/d/a.pdf');
    expect(heard).toHaveBeenCalledTimes(1);
  });
});

describe('dropped files', () => {
  const dropped = (name: string, type: string, text = 'pdf') => new File([text], name, { type });

  it('refuses what is not a PDF by name or type', async () => {
    await opening.openDropped(dropped('photo.png', 'image/png'));
    expect(kit.showToast).toHaveBeenCalledWith('error', { he: 'אפשר לפתוח רק קובצי PDF', en: 'Only PDF files can be opened' });
    expect(DocumentStore.get().status).toBe('idle');
  });

  it.each([
    ['scan.PDF', ''],
    ['download', 'application/pdf'],
  ])('opens %s (type "%s") without remembering it', async (name, type) => {
    await opening.openDropped(dropped(name, type));
    expect(DocumentStore.get()).toMatchObject({ status: 'ready', file: { name, origin: { kind: 'local' } } });
    expect(RecentFiles.get().files).toEqual([]);
  });
});
