// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { PDFDocument } from '@cantoo/pdf-lib';
import { corpusBytes, dataUrl, makePng } from './testing/pdfTools';
import type { NewStamp } from './types';

// The real parser, in its build meant for Node; text boxes are drawn by a
// stand-in because there is no canvas here.
vi.mock('pdfjs-dist', () => import('pdfjs-dist/legacy/build/pdf.mjs'));
const TEXT_PICTURE = dataUrl(makePng(4, 2, () => [0, 0, 255, 255]));
vi.mock('./textBox', () => ({
  rasterizeTextBox: vi.fn(async () => ({ image: TEXT_PICTURE, height: 22.25 })),
}));

const { platform, FORMATS } = await import('@/foundation/platform');
const { ToastStore } = await import('@/foundation/kit');
const { setLang } = await import('@/foundation/i18n');
const { rasterizeTextBox } = await import('./textBox');
const { DocumentStore } = await import('./DocumentStore');
const { RecentFiles } = await import('./RecentFiles');
const { buildSignedBytes, rasterizeTextBoxes, saveDocument } = await import('./saving');
const { exportImages, exportText, imageScale, packStored } = await import('./exporting');
const { qpdfCheck, unzipTest } = await import('./testing/pdfTools');

const PICTURE = dataUrl(makePng(8, 4, () => [200, 0, 0, 255]));
const signature: NewStamp = { page: 1, kind: 'signature', x: 50, y: 60, width: 80, height: 40, image: PICTURE, ratio: 2 };
const emptyBox: NewStamp = { page: 1, kind: 'textbox', x: 10, y: 10, width: 100, height: 20, image: '', ratio: 0, text: '  \n ' };

const saveFile = vi.fn<typeof platform.saveFile>();
const reveal = vi.fn(async (_path: string) => {});

async function openCorpus(name: string, path = `/home/u/Docs/${name}`, password?: string) {
  await DocumentStore.open({ name, bytes: corpusBytes(name), origin: { kind: 'local', path } });
  if (password) await DocumentStore.unlock(password);
  expect(DocumentStore.get().status).toBe('ready');
}

const toasts = () => ToastStore.get().items.map((t) => ({ tone: t.tone, title: t.title.en, body: t.body?.en, action: t.action?.label.en }));

beforeEach(() => {
  platform.saveFile = saveFile;
  platform.reveal = reveal;
  saveFile.mockReset();
  reveal.mockClear();
  ToastStore.set({ items: [] });
  setLang('en');
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  DocumentStore.close();
  vi.restoreAllMocks();
});

describe('saveDocument', () => {
  it('saves a document without stamps unchanged under its own name, and keeps it open', async () => {
    await openCorpus('he_basic_david.pdf');
    const file = DocumentStore.get().file!;
    saveFile.mockResolvedValue({ name: 'he_basic_david.pdf', path: '/home/u/Out/he_basic_david.pdf' });
    await saveDocument();
    const [bytes, name, format, near] = saveFile.mock.calls[0];
    expect(bytes).toEqual(file.bytes); // producer and dates untouched
    expect([name, format, near]).toEqual(['he_basic_david.pdf', FORMATS.pdf, '/home/u/Docs/he_basic_david.pdf']);
    expect(DocumentStore.get().file).toBe(file);
    expect(toasts()).toEqual([{ tone: 'success', title: 'File saved', body: 'he_basic_david.pdf', action: 'Show in folder' }]);
    expect(RecentFiles.get().files[0]).toMatchObject({ path: '/home/u/Out/he_basic_david.pdf' });
  });

  it('saves a signed copy in Hebrew, reopens it without stamps and says signing is done', async () => {
    setLang('he');
    await openCorpus('gen_rotate_0_90_180_270.pdf', '/home/u/Docs/חוזה.pdf');
    DocumentStore.addStamp(signature);
    DocumentStore.addStamp({ ...signature, page: 3 });
    const generation = DocumentStore.get().generation;
    saveFile.mockImplementation(async (_b, name) => ({ name, path: `/home/u/Docs/${name}` }));
    expect(await saveDocument()).toBe(true);

    const [bytes, name] = saveFile.mock.calls[0];
    expect(name).toBe('gen_rotate_0_90_180_270 - חתום.pdf');
    qpdfCheck(bytes);
    expect((await PDFDocument.load(bytes, { updateMetadata: false })).getProducer()).toBe('Quillo');
    const state = DocumentStore.get();
    expect(state).toMatchObject({ status: 'ready', stamps: [], generation: generation + 1 });
    expect(state.file).toMatchObject({ name, origin: { kind: 'local', path: `/home/u/Docs/${name}` } });
    expect(state.file!.bytes).toEqual(bytes);
    expect(ToastStore.get().items[0]).toMatchObject({ tone: 'success', title: { he: 'העותק החתום נשמר' } });
    ToastStore.get().items[0].action!.run();
    expect(reveal).toHaveBeenCalledWith(`/home/u/Docs/${name}`);
  });

  it('saves only empty text boxes as an unchanged "signed" copy, and they go with the reload', async () => {
    await openCorpus('gen_tiny_100pt.pdf');
    const original = DocumentStore.get().file!.bytes;
    DocumentStore.addStamp(emptyBox);
    saveFile.mockResolvedValue({ name: 'gen_tiny_100pt - signed.pdf' }); // browser: no path
    await saveDocument();
    expect(saveFile.mock.calls[0][0]).toEqual(original);
    expect(saveFile.mock.calls[0][1]).toBe('gen_tiny_100pt - signed.pdf');
    expect(DocumentStore.get()).toMatchObject({ status: 'ready', stamps: [] });
    expect(DocumentStore.get().file!.origin).toEqual({ kind: 'local', path: undefined });
    expect(toasts()).toEqual([{ tone: 'success', title: 'Signed copy saved', body: 'gen_tiny_100pt - signed.pdf', action: undefined }]);
  });

  it('changes nothing and says nothing when the dialog is cancelled', async () => {
    await openCorpus('gen_tiny_100pt.pdf');
    DocumentStore.addStamp(signature);
    const before = DocumentStore.get();
    saveFile.mockResolvedValue(null);
    await saveDocument();
    expect(DocumentStore.get().stamps).toBe(before.stamps);
    expect(DocumentStore.get().file).toBe(before.file);
    expect(toasts()).toEqual([]);
  });

  it('reports a failed write and keeps the document and its stamps', async () => {
    await openCorpus('gen_tiny_100pt.pdf');
    DocumentStore.addStamp(signature);
    const before = DocumentStore.get();
    saveFile.mockRejectedValue(new Error('disk full'));
    await saveDocument();
    expect(DocumentStore.get()).toMatchObject({ file: before.file, stamps: before.stamps, status: 'ready' });
    expect(toasts()).toEqual([{ tone: 'error', title: "Couldn't save", body: 'disk full', action: undefined }]);
    expect(console.warn).toHaveBeenCalledWith('save:', expect.any(Error));
  });

  it('reports a file it cannot rewrite (shown only thanks to repair) and keeps the stamps', async () => {
    await openCorpus('dmg_he_basic_truncated_tail.pdf');
    DocumentStore.addStamp(signature);
    const before = DocumentStore.get();
    await saveDocument();
    expect(saveFile).not.toHaveBeenCalled();
    expect(DocumentStore.get()).toMatchObject({ file: before.file, stamps: before.stamps, status: 'ready' });
    expect(toasts()).toEqual([expect.objectContaining({ tone: 'error', title: "Couldn't save" })]);
  });

  it('shows no body for a native plain-text failure', async () => {
    await openCorpus('gen_tiny_100pt.pdf');
    saveFile.mockRejectedValue('permission denied');
    await saveDocument();
    expect(toasts()).toEqual([{ tone: 'error', title: "Couldn't save", body: undefined, action: undefined }]);
    expect(console.warn).toHaveBeenCalledWith('save:', 'permission denied');
  });

  it('starts one save when asked twice at once', async () => {
    await openCorpus('gen_tiny_100pt.pdf');
    saveFile.mockResolvedValue({ name: 'x.pdf' });
    await Promise.all([saveDocument(), saveDocument()]);
    expect(saveFile).toHaveBeenCalledTimes(1);
  });

  it('keeps stamps placed while the save dialog was open', async () => {
    await openCorpus('gen_tiny_100pt.pdf');
    DocumentStore.addStamp(signature);
    saveFile.mockImplementation(async () => {
      DocumentStore.addStamp({ ...signature, x: 5 });
      return { name: 'x - signed.pdf' };
    });
    expect(await saveDocument()).toBe(false);
    expect(DocumentStore.get().stamps).toEqual([expect.objectContaining({ x: 5, page: 1 })]);
  });

  it.each([
    ['moved', (id: string) => DocumentStore.updateStamp(id, { x: 5 }), [expect.objectContaining({ x: 5 })]],
    ['removed', (id: string) => DocumentStore.removeStamp(id), []],
  ])('keeps the document as it is when a stamp was %s during the save', async (_what, change, stamps) => {
    await openCorpus('gen_tiny_100pt.pdf');
    const file = DocumentStore.get().file;
    const id = DocumentStore.addStamp(signature);
    saveFile.mockImplementation(async () => {
      change(id);
      return { name: 'x - signed.pdf', path: '/home/u/Docs/x - signed.pdf' };
    });
    await saveDocument();
    expect(DocumentStore.get().file).toBe(file);
    expect(DocumentStore.get().stamps).toEqual(stamps);
    expect(toasts()[0]).toMatchObject({ tone: 'success', title: 'Signed copy saved' });
  });

  it('reopens the signed copy when an edit during the save changed nothing', async () => {
    await openCorpus('gen_tiny_100pt.pdf');
    const id = DocumentStore.addStamp(signature);
    saveFile.mockImplementation(async () => {
      DocumentStore.updateStamp(id, { x: signature.x, y: signature.y });
      return { name: 'x - signed.pdf', path: '/home/u/Docs/x - signed.pdf' };
    });
    expect(await saveDocument()).toBe(true);
    expect(DocumentStore.get()).toMatchObject({ status: 'ready', stamps: [], file: { name: 'x - signed.pdf' } });
  });

  it('leaves a document opened while the signed copy reloads as it was opened', async () => {
    await openCorpus('gen_tiny_100pt.pdf');
    DocumentStore.addStamp(signature);
    saveFile.mockImplementation(async () => {
      DocumentStore.addStamp({ ...signature, x: 5 });
      return { name: 'x - signed.pdf' };
    });
    let other: Promise<unknown> | undefined;
    const stop = DocumentStore.subscribe((s) => {
      if (other || s.file?.name !== 'x - signed.pdf') return;
      other = DocumentStore.open({ name: 'next.pdf', bytes: corpusBytes('he_basic_david.pdf'), origin: { kind: 'local' } });
    });
    await saveDocument();
    await other;
    stop();
    expect(DocumentStore.get()).toMatchObject({ status: 'ready', stamps: [], file: { name: 'next.pdf' } });
  });

  it('reopens the signed copy of a protected file with the same password, and undo goes back to the original', async () => {
    await openCorpus('enc_aes256_user.pdf', undefined, 'aes256');
    DocumentStore.addStamp(signature);
    DocumentStore.addStamp({ ...signature, x: 150 });
    saveFile.mockResolvedValue({ name: 'enc - signed.pdf' });
    await saveDocument();
    const copy = DocumentStore.get().file;
    expect(DocumentStore.get()).toMatchObject({ status: 'ready', password: 'aes256', stamps: [] });

    // The save stays undoable: undoing the last placing shows the protected
    // original with the first stamp still to move or remove; redo shows the
    // copy as saved.
    DocumentStore.undo();
    await vi.waitFor(() => expect(DocumentStore.get()).toMatchObject({ status: 'ready', file: { name: 'enc_aes256_user.pdf' } }));
    expect(DocumentStore.get().stamps).toMatchObject([signature]);
    DocumentStore.redo();
    await vi.waitFor(() => expect(DocumentStore.get()).toMatchObject({ status: 'ready', stamps: [] }));
    expect(DocumentStore.get().file).toBe(copy);
  });
});

describe('buildSignedBytes and text boxes', () => {
  it('fails with "no document" without a document', async () => {
    await expect(buildSignedBytes()).rejects.toThrow('no document');
  });

  it('refuses while another file loads, instead of pairing its bytes with the previous parse', async () => {
    await openCorpus('gen_tiny_100pt.pdf');
    const loading = DocumentStore.open({ name: 'next.pdf', bytes: corpusBytes('gen_landscape_a4.pdf'), origin: { kind: 'local' } });
    expect(DocumentStore.get()).toMatchObject({ status: 'loading', file: { name: 'next.pdf' } });
    await expect(buildSignedBytes()).rejects.toThrow('no document');
    await loading;
  });

  it('turns text boxes into pictures in list order, with the reader defaults, and drops empty ones', async () => {
    const box = { ...emptyBox, text: 'שלום', width: 120, x: 7, y: 9, page: 2 };
    const stamps = [
      { ...signature, id: 'a' },
      { ...box, id: 'b', fontSize: undefined, dir: undefined, color: undefined },
      { ...emptyBox, id: 'c' },
      { ...box, id: 'd', fontSize: 20, dir: 'ltr' as const, color: '#ff0000' },
    ];
    const out = await rasterizeTextBoxes(stamps);
    expect(out.map((s) => s.image)).toEqual([PICTURE, TEXT_PICTURE, TEXT_PICTURE]);
    expect(out[1]).toEqual({ page: 2, x: 7, y: 9, width: 120, height: 22.25, image: TEXT_PICTURE });
    expect(vi.mocked(rasterizeTextBox).mock.calls.map((c) => c[0])).toEqual([
      { text: 'שלום', width: 120, fontSize: 12, dir: 'rtl', color: '#181c27' },
      { text: 'שלום', width: 120, fontSize: 20, dir: 'ltr', color: '#ff0000' },
    ]);
  });
});

describe('exportText', () => {
  it('writes the text with a byte-order mark and a final line feed, pages apart by a blank line', async () => {
    await openCorpus('he_multipage_headings.pdf');
    DocumentStore.addStamp(signature); // stamps never reach the text
    saveFile.mockResolvedValue({ name: 'he_multipage_headings.txt' });
    await exportText();
    const [bytes, name, format] = saveFile.mock.calls[0];
    expect([name, format]).toEqual(['he_multipage_headings.txt', FORMATS.txt]);
    expect([...bytes.slice(0, 3)]).toEqual([0xef, 0xbb, 0xbf]);
    const text = new TextDecoder().decode(bytes.slice(3));
    expect(text.startsWith('פרק 1: מבוא\n')).toBe(true);
    expect(text.endsWith('.\n')).toBe(true);
    expect(text.split('\n\n')).toHaveLength(3);
    expect(toasts()).toEqual([{ tone: 'success', title: 'Saved', body: 'he_multipage_headings.txt', action: undefined }]);
  });

  it('tells that a scan has no text and writes nothing', async () => {
    await openCorpus('scan_bilevel_ccitt_g4.pdf');
    await exportText();
    expect(saveFile).not.toHaveBeenCalled();
    expect(toasts()).toEqual([
      { tone: 'info', title: 'The document has no text to export', body: 'It is probably a scan (pictures of pages)', action: undefined },
    ]);
  });

  it('shows no toast when the dialog is cancelled', async () => {
    await openCorpus('he_basic_david.pdf');
    saveFile.mockResolvedValue(null);
    await exportText();
    expect(saveFile).toHaveBeenCalledTimes(1);
    expect(toasts()).toEqual([]);
  });
});

describe('exportImages', () => {
  it('reports a failed write of an image', async () => {
    await openCorpus('gen_tiny_100pt.pdf');
    saveFile.mockRejectedValue(new Error('disk full'));
    await exportImages('png', 1);
    expect(saveFile.mock.calls[0][1]).toBe('gen_tiny_100pt - page 1.png');
    expect(toasts()).toEqual([{ tone: 'error', title: "Couldn't export", body: undefined, action: undefined }]);
    expect(console.warn).toHaveBeenCalledWith('export:', expect.any(Error));
  });

  it('writes the page it is given', async () => {
    await openCorpus('he_multipage_headings.pdf');
    saveFile.mockResolvedValue({ name: 'p3.png' });
    await exportImages('png', 3);
    const [bytes, name] = saveFile.mock.calls[0];
    expect(name).toBe('he_multipage_headings - page 3.png');
    expect([...bytes.slice(1, 4)]).toEqual([0x50, 0x4e, 0x47]);
  });
});

describe('exports while another file loads', () => {
  it.each([
    ['text', () => exportText()],
    ['an image', () => exportImages('png', 1)],
  ])('writes no %s from the previous parse', async (_what, run) => {
    await openCorpus('he_basic_david.pdf');
    const loading = DocumentStore.open({ name: 'next.pdf', bytes: corpusBytes('gen_landscape_a4.pdf'), origin: { kind: 'local' } });
    await run();
    expect(saveFile).not.toHaveBeenCalled();
    await loading;
  });
});

describe('page image size', () => {
  it.each([
    // width × height in points → pixels
    ['A4', 595.28, 841.89, 1653, 2338],
    ['A1', 1683.78, 2383.94, 4677, 6622],
  ])('%s renders at 200 pixels per inch', (_n, w, h, pw, ph) => {
    expect(imageScale(w, h)).toBeCloseTo(200 / 72);
    expect([Math.floor(w * imageScale(w, h)), Math.floor(h * imageScale(w, h))]).toEqual([pw, ph]);
  });

  it('renders A0 below 200 pixels per inch within 40 million pixels', () => {
    const s = imageScale(2384, 3370);
    expect(s * 72).toBeLessThan(200);
    expect(Math.floor(2384 * s) * Math.floor(3370 * s)).toBeLessThanOrEqual(40_000_000);
    expect(Math.floor(2384 * s) * Math.floor(3370 * s)).toBeGreaterThan(39_990_000);
  });
});

describe('packStored', () => {
  const time = new Date(2024, 4, 12, 10, 30, 0);
  const entries: [string, Uint8Array][] = [
    ['contract - page 2.png', new Uint8Array([1, 2, 3])],
    ['חוזה - עמוד 1.png', new Uint8Array(1000).fill(7)],
  ];

  it('writes a valid archive of stored entries in the given order, dated, with UTF-8 names flagged', () => {
    const zip = packStored(entries, time);
    expect(unzipTest(zip)).toMatch(/No errors detected/);
    const view = new DataView(zip.buffer, zip.byteOffset);
    // First local header: signature, flags, method, DOS time and date.
    expect(view.getUint32(0, true)).toBe(0x04034b50);
    expect(view.getUint16(6, true) & 0x800).toBe(0); // ASCII name: no UTF-8 flag
    expect(view.getUint16(8, true)).toBe(0); // stored
    expect(view.getUint16(10, true)).toBe((10 << 11) | (30 << 5));
    expect(view.getUint16(12, true)).toBe(((2024 - 1980) << 9) | (5 << 5) | 12);
    const name = new TextDecoder().decode(zip.slice(30, 30 + view.getUint16(26, true)));
    expect(name).toBe('contract - page 2.png');
    const second = 30 + name.length + 3;
    expect(view.getUint32(second, true)).toBe(0x04034b50);
    expect(view.getUint16(second + 6, true) & 0x800).toBe(0x800);
    expect(view.getUint32(second + 18, true)).toBe(1000); // compressed size = size
  });

  it('refuses two entries with the same name', () => {
    expect(() => packStored([entries[0], entries[0]], time)).toThrow();
  });
});

