import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DocumentFile, NewStamp } from './types';

// The parser is replaced by one whose every load is settled by the test, so
// overlapping loads can be finished in any order.
interface FakePdf {
  label: string;
  numPages: number;
  getPage(n: number): Promise<{ getViewport(o: { scale: number }): { width: number; height: number } }>;
}
interface PendingLoad {
  bytes: Uint8Array;
  password?: string;
  resolve(pdf: FakePdf): void;
  reject(error: unknown): void;
}
const pending: PendingLoad[] = [];
const released: string[] = [];
let sizeReader: () => FakePdf | null = () => null;

vi.mock('./pdf', async (importOriginal) => {
  const real = await importOriginal<typeof import('./pdf')>();
  return {
    ...real,
    loadPdf: (bytes: Uint8Array, password?: string) =>
      new Promise((resolve, reject) => pending.push({ bytes, password, resolve, reject })),
    // Sizes are read through the shown document unless a test says otherwise.
    openSizeReader: () => Promise.resolve(sizeReader()),
    releasePdf: (pdf: FakePdf | null) => {
      if (pdf) released.push(pdf.label);
    },
  };
});

const { DocumentStore } = await import('./DocumentStore');
const { PdfPasswordError } = await import('./pdf');

function fakePdf(label: string, pages = 2): FakePdf {
  return {
    label,
    numPages: pages,
    getPage: async () => ({ getViewport: () => ({ width: 100, height: 200 }) }),
  };
}
function file(name: string): DocumentFile {
  return { name, bytes: new TextEncoder().encode(name), origin: { kind: 'local' } };
}
const stamp: NewStamp = { page: 1, kind: 'signature', x: 1, y: 2, width: 30, height: 10, image: 'data:,', ratio: 3 };
const flush = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => {
  DocumentStore.close();
  pending.length = 0;
  released.length = 0;
  sizeReader = () => null;
});
afterEach(() => vi.restoreAllMocks());

describe('DocumentStore loading', () => {
  it('shows the last opened document when an earlier load finishes after it', async () => {
    const statuses: string[] = [];
    const unsubscribe = DocumentStore.subscribe((s) => statuses.push(`${s.file?.name}:${s.status}`));
    const a = DocumentStore.open(file('a.pdf'));
    const b = DocumentStore.open(file('b.pdf'));
    pending[1].resolve(fakePdf('B'));
    expect(await b).toBe('ready');
    pending[0].resolve(fakePdf('A'));
    expect(await a).toBe('overtaken');
    unsubscribe();
    const s = DocumentStore.get();
    expect(s.file?.name).toBe('b.pdf');
    expect(s.status).toBe('ready');
    expect((s.pdf as unknown as FakePdf).label).toBe('B');
    expect(released).toEqual(['A']);
    expect(statuses.filter((x) => x.startsWith('a.pdf:') && x !== 'a.pdf:loading')).toEqual([]);
  });

  it("never shows a superseded load's failure", async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const a = DocumentStore.open(file('a.pdf'));
    const b = DocumentStore.open(file('b.pdf'));
    pending[0].reject(Object.assign(new Error('bad'), { name: 'InvalidPDFException' }));
    await a;
    expect(DocumentStore.get()).toMatchObject({ status: 'loading', error: null });
    pending[1].resolve(fakePdf('B'));
    await b;
    expect(DocumentStore.get().status).toBe('ready');
    expect(warn).not.toHaveBeenCalled();
  });

  it('drops the previous parse as soon as another file starts loading', async () => {
    const a = DocumentStore.open(file('a.pdf'));
    pending[0].resolve(fakePdf('A'));
    await a;
    expect(DocumentStore.ready()).toMatchObject({ file: { name: 'a.pdf' }, pdf: { label: 'A' } });
    const b = DocumentStore.open(file('b.pdf'));
    expect(DocumentStore.get()).toMatchObject({ file: { name: 'b.pdf' }, pdf: null, sizes: [], status: 'loading' });
    expect(DocumentStore.ready()).toBeNull();
    expect(released).toEqual(['A']);
    pending[1].resolve(fakePdf('B', 3));
    await b;
    expect(DocumentStore.ready()).toMatchObject({ file: { name: 'b.pdf' }, pdf: { label: 'B' }, sizes: { length: 3 } });
  });

  it('discards a load that finishes after close', async () => {
    const a = DocumentStore.open(file('a.pdf'));
    DocumentStore.close();
    pending[0].resolve(fakePdf('A'));
    await a;
    expect(DocumentStore.get()).toMatchObject({ status: 'idle', file: null, pdf: null, sizes: [] });
    expect(released).toEqual(['A']);
  });

  it('releases every parsed document exactly once across opens and a close', async () => {
    const open = async (name: string, label: string) => {
      const done = DocumentStore.open(file(name));
      pending[pending.length - 1].resolve(fakePdf(label));
      await done;
    };
    await open('a.pdf', 'A');
    expect(released).toEqual([]);
    const generation = DocumentStore.get().generation;
    await open('a.pdf', 'A2');
    expect(DocumentStore.get().generation).toBe(generation + 1);
    expect(released).toEqual(['A']);
    // B is superseded by C while both load; C then replaces A2.
    const b = DocumentStore.open(file('b.pdf'));
    const c = DocumentStore.open(file('c.pdf'));
    pending[pending.length - 1].resolve(fakePdf('C'));
    await c;
    pending[pending.length - 2].resolve(fakePdf('B'));
    await b;
    DocumentStore.close();
    expect([...released].sort()).toEqual(['A', 'A2', 'B', 'C']);
  });

  it('empties the stamps at once, even when the load then fails', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    DocumentStore.addStamp(stamp);
    const done = DocumentStore.open(file('notes.pdf'));
    expect(DocumentStore.get()).toMatchObject({ stamps: [], selectedId: null, status: 'loading' });
    pending[0].reject(Object.assign(new Error('Invalid PDF structure.'), { name: 'InvalidPDFException' }));
    await done;
    expect(DocumentStore.get()).toMatchObject({
      status: 'error',
      pdf: null,
      error: { en: 'The file is damaged or not a PDF', he: 'הקובץ פגום או שאינו קובץ PDF' },
    });
    expect(warn).toHaveBeenCalledWith('open pdf:', expect.any(Error));
  });

  it('reports a document whose pages cannot be read, and frees it', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const done = DocumentStore.open(file('a.pdf'));
    pending[0].resolve({ ...fakePdf('A'), getPage: () => Promise.reject(new Error('broken page')) });
    await done;
    expect(DocumentStore.get().status).toBe('error');
    expect(DocumentStore.get().error?.en).toBe("The file couldn't be opened");
    expect(released).toEqual(['A']);
  });

  it('asks for a password, rejects a wrong one and opens with the right one', async () => {
    DocumentStore.unlock('ignored');
    expect(pending).toHaveLength(0);

    const first = DocumentStore.open(file('secret.pdf'));
    pending[0].reject(new PdfPasswordError(false));
    await first;
    expect(DocumentStore.get()).toMatchObject({ status: 'password', passwordWrong: false, pdf: null });

    const wrong = DocumentStore.unlock('guess');
    expect(DocumentStore.get().passwordWrong).toBe(false);
    pending[1].reject(new PdfPasswordError(true));
    await wrong;
    expect(DocumentStore.get()).toMatchObject({ status: 'password', passwordWrong: true });
    expect(pending[1].password).toBe('guess');

    const right = DocumentStore.unlock('open sesame');
    pending[2].resolve(fakePdf('S', 3));
    await right;
    expect(DocumentStore.get()).toMatchObject({ status: 'ready', password: 'open sesame', passwordWrong: false });
    expect(DocumentStore.get().sizes).toHaveLength(3);
    expect(pending[2].bytes).toBe(pending[0].bytes);
  });

  it('close keeps passwordWrong and generation and drops the password', async () => {
    const done = DocumentStore.open(file('a.pdf'));
    pending[0].resolve(fakePdf('A'));
    await done;
    const generation = DocumentStore.get().generation;
    const locked = DocumentStore.unlock('x');
    pending[1].reject(new PdfPasswordError(true));
    await locked;
    DocumentStore.close();
    await flush();
    expect(DocumentStore.get()).toMatchObject({ status: 'idle', passwordWrong: true, generation, password: undefined });
  });
});

describe('DocumentStore page sizes', () => {
  it('shows the document at its first page as soon as that is read, then fills in the other sizes', async () => {
    // Page 1 is A4 portrait, every later page landscape; page 3 answers last.
    let releaseThird!: () => void;
    const third = new Promise<void>((r) => (releaseThird = r));
    const pdf: FakePdf = {
      label: 'L',
      numPages: 40,
      getPage: async (n) => {
        if (n === 3) await third;
        return { getViewport: () => (n === 1 ? { width: 595, height: 842 } : { width: 842, height: 595 }) };
      },
    };
    let settled = false;
    const done = DocumentStore.open(file('long.pdf')).then(() => (settled = true));
    pending[0].resolve(pdf);
    await flush();
    await flush();
    // Ready and laid out with the first page's size everywhere, before page 3 is known.
    expect(DocumentStore.get()).toMatchObject({ status: 'ready' });
    expect(DocumentStore.get().sizes).toHaveLength(40);
    expect(DocumentStore.get().sizes[39]).toEqual({ width: 595, height: 842 });
    expect(settled).toBe(false);
    releaseThird();
    await done;
    const { sizes } = DocumentStore.get();
    expect(sizes[0]).toEqual({ width: 595, height: 842 });
    expect(sizes.slice(1).every((s) => s.width === 842 && s.height === 595)).toBe(true);
  });

  it('reads the other sizes through a parse of their own, released once they are read', async () => {
    sizeReader = () => ({
      label: 'R',
      numPages: 3,
      getPage: async (n) => ({ getViewport: () => (n === 1 ? { width: 1, height: 1 } : { width: 300, height: 400 }) }),
    });
    const done = DocumentStore.open(file('a.pdf'));
    pending[0].resolve(fakePdf('A', 3));
    await done;
    expect(DocumentStore.get().sizes).toEqual([
      { width: 100, height: 200 },
      { width: 300, height: 400 },
      { width: 300, height: 400 },
    ]);
    expect(released).toEqual(['R']);
  });

  it('reads the other sizes once the first page is on screen, or after a wait when none is drawn', async () => {
    const frames: (() => void)[] = [];
    vi.stubGlobal('requestAnimationFrame', (run: () => void) => frames.push(run));
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      let readerOpened = 0;
      sizeReader = () => {
        readerOpened++;
        return null;
      };
      const painted = DocumentStore.open(file('a.pdf'));
      pending[0].resolve(fakePdf('A', 3));
      await vi.advanceTimersByTimeAsync(100);
      expect(DocumentStore.get().status).toBe('ready');
      expect(readerOpened).toBe(0);
      DocumentStore.pagePainted();
      // Not before the frame that shows it has gone out.
      await vi.advanceTimersByTimeAsync(10);
      expect(readerOpened).toBe(0);
      frames.shift()!();
      await vi.advanceTimersByTimeAsync(1);
      await painted;
      expect(readerOpened).toBe(1);

      const unpainted = DocumentStore.open(file('b.pdf'));
      pending[1].resolve(fakePdf('B', 3));
      await vi.advanceTimersByTimeAsync(900);
      expect(readerOpened).toBe(1);
      await vi.advanceTimersByTimeAsync(200);
      await unpainted;
      expect(readerOpened).toBe(2);
    } finally {
      vi.useRealTimers();
      vi.unstubAllGlobals();
    }
  });

  it('stops reading sizes for a document that was replaced', async () => {
    let calls = 0;
    const slow: FakePdf = {
      label: 'S',
      numPages: 200,
      getPage: async () => {
        calls++;
        await flush();
        return { getViewport: () => ({ width: 100, height: 200 }) };
      },
    };
    const a = DocumentStore.open(file('a.pdf'));
    pending[0].resolve(slow);
    await flush();
    await flush();
    expect(DocumentStore.get().status).toBe('ready');
    const b = DocumentStore.open(file('b.pdf'));
    pending[1].resolve(fakePdf('B'));
    await Promise.all([a, b]);
    expect(calls).toBeLessThan(200);
    expect((DocumentStore.get().pdf as unknown as FakePdf).label).toBe('B');
    expect(released).toEqual(['S']);
  });
});

describe('DocumentStore stamps', () => {
  it('adds with a fresh id and selection; removing another stamp keeps the selection', () => {
    const first = DocumentStore.addStamp(stamp);
    const second = DocumentStore.addStamp({ ...stamp, page: 2 });
    expect(first).toMatch(/^stm_[0-9a-f]{12}$/);
    expect(DocumentStore.get().selectedId).toBe(second);
    DocumentStore.removeStamp(first);
    expect(DocumentStore.get().selectedId).toBe(second);
    DocumentStore.removeStamp(second);
    expect(DocumentStore.get()).toMatchObject({ stamps: [], selectedId: null });
  });
});

describe('DocumentStore history', () => {
  async function openReady(name = 'a.pdf') {
    const f = file(name);
    const done = DocumentStore.open(f);
    pending[pending.length - 1].resolve(fakePdf(name));
    await done;
    return f;
  }
  const stamps = () => DocumentStore.get().stamps.map(({ id: _id, ...s }) => s);
  const box: NewStamp = { page: 1, kind: 'textbox', x: 0, y: 0, width: 50, height: 22.2, image: '', ratio: 0, text: '' };

  it('undoes and redoes each committed edit as one step, in both directions', async () => {
    await openReady();
    const edits: [string, () => void][] = [
      ['place', () => DocumentStore.addStamp(stamp)],
      [
        'drag',
        () => {
          const id = DocumentStore.get().stamps[0].id;
          for (const x of [5, 9, 20]) DocumentStore.updateStamp(id, { x }, 'move');
          DocumentStore.endEdit();
        },
      ],
      [
        'nudges',
        () => {
          const id = DocumentStore.get().stamps[0].id;
          for (const y of [3, 4, 5]) DocumentStore.updateStamp(id, { y }, 'nudge');
        },
      ],
      [
        'box and its text',
        () => {
          const id = DocumentStore.addStamp(box);
          DocumentStore.updateStamp(id, { text: 'h' }, 'text');
          DocumentStore.updateStamp(id, { height: 30 }, 'fit');
          DocumentStore.updateStamp(id, { text: 'hi' }, 'text');
          DocumentStore.endEdit();
        },
      ],
      [
        'font steps',
        () => {
          const id = DocumentStore.get().stamps[1].id;
          DocumentStore.updateStamp(id, { fontSize: 13 }, 'font');
          DocumentStore.updateStamp(id, { fontSize: 14 }, 'font');
        },
      ],
      ['colour', () => DocumentStore.updateStamp(DocumentStore.get().stamps[1].id, { color: '#c81e1e' })],
      ['delete', () => DocumentStore.removeStamp(DocumentStore.get().stamps[0].id)],
      ['clear', () => DocumentStore.clearStamps()],
    ];
    const states = [stamps()];
    for (const [, edit] of edits) {
      edit();
      states.push(stamps());
    }
    expect(states.map((s) => s.length)).toEqual([0, 1, 1, 1, 2, 2, 2, 1, 0]);
    for (let i = states.length - 2; i >= 0; i--) {
      expect(DocumentStore.undo(), edits[i][0]).toBe(true);
      expect(stamps(), `undo ${edits[i][0]}`).toEqual(states[i]);
    }
    expect(DocumentStore.undo()).toBe(false);
    for (let i = 1; i < states.length; i++) {
      expect(DocumentStore.redo()).toBe(true);
      expect(stamps(), `redo ${edits[i - 1][0]}`).toEqual(states[i]);
    }
    expect(DocumentStore.redo()).toBe(false);
  });

  it('leaves no step for a box left blank, and keeps the selection only while its stamp is there', async () => {
    await openReady();
    const kept = DocumentStore.addStamp(stamp);
    const id = DocumentStore.addStamp(box);
    DocumentStore.updateStamp(id, { text: ' ' }, 'text');
    DocumentStore.removeStamp(id, 'text');
    DocumentStore.endEdit();
    expect(DocumentStore.get().history?.past).toHaveLength(1);
    DocumentStore.select(kept);
    DocumentStore.undo();
    expect(DocumentStore.get()).toMatchObject({ stamps: [], selectedId: null });
    DocumentStore.redo();
    expect(DocumentStore.get().selectedId).toBeNull();
    DocumentStore.select(kept);
    DocumentStore.updateStamp(kept, { x: 40 });
    DocumentStore.undo();
    expect(DocumentStore.get().selectedId).toBe(kept);
  });

  it('ends with the document: a close or another open starts afresh, and nothing moves while loading', async () => {
    await openReady();
    DocumentStore.addStamp(stamp);
    DocumentStore.close();
    expect(DocumentStore.undo()).toBe(false);
    await openReady('b.pdf');
    expect(DocumentStore.get().history?.past).toEqual([]);
    DocumentStore.addStamp(stamp);
    const loading = DocumentStore.open(file('c.pdf'));
    expect(DocumentStore.undo()).toBe(false);
    pending[pending.length - 1].resolve(fakePdf('C'));
    await loading;
    expect(DocumentStore.undo()).toBe(false);
  });

  it('goes on across a save: undo shows the original again with its stamps, redo the saved copy', async () => {
    const original = await openReady('a.pdf');
    DocumentStore.addStamp(stamp);
    DocumentStore.addStamp({ ...stamp, page: 2 });
    DocumentStore.addStamp({ ...stamp, page: 3 });
    DocumentStore.undo();
    const copy = file('a - signed.pdf');
    const saved = DocumentStore.openSaved(copy);
    pending[pending.length - 1].resolve(fakePdf('copy'));
    await saved;
    // A stamp placed while the save dialog was open goes on the copy.
    DocumentStore.placeAgain([{ ...stamp, x: 70, id: 'stm_000000000000' }]);
    expect(DocumentStore.get()).toMatchObject({ file: copy, stamps: [{ x: 70 }] });
    // What was undone before the save is gone with it.
    expect(DocumentStore.get().history?.future).toEqual([]);

    expect(DocumentStore.undo()).toBe(true);
    expect(DocumentStore.get()).toMatchObject({ file: original, status: 'loading', stamps: [] });
    // One step at a time: nothing more until the original is shown.
    expect(DocumentStore.undo()).toBe(false);
    const reopened = pending[pending.length - 1];
    expect(reopened.bytes).toBe(original.bytes);
    reopened.resolve(fakePdf('a again'));
    await flush();
    expect(DocumentStore.get()).toMatchObject({ file: original, status: 'ready', stamps: [{ page: 1 }] });

    expect(DocumentStore.redo()).toBe(true);
    pending[pending.length - 1].resolve(fakePdf('copy again'));
    await flush();
    expect(DocumentStore.get()).toMatchObject({ file: copy, status: 'ready', stamps: [{ x: 70 }] });
    expect(DocumentStore.redo()).toBe(false);
  });

  it('a document opened while an undo reloads the original wins, with a history of its own', async () => {
    await openReady('a.pdf');
    DocumentStore.addStamp(stamp);
    const saved = DocumentStore.openSaved(file('copy.pdf'));
    pending[pending.length - 1].resolve(fakePdf('copy'));
    await saved;
    DocumentStore.undo();
    const undoLoad = pending[pending.length - 1];
    const other = DocumentStore.open(file('other.pdf'));
    pending[pending.length - 1].resolve(fakePdf('other'));
    await other;
    undoLoad.resolve(fakePdf('late'));
    await flush();
    expect(DocumentStore.get()).toMatchObject({ file: { name: 'other.pdf' }, stamps: [] });
    expect(DocumentStore.get().history?.past).toEqual([]);
    expect(released).toContain('late');
  });
});
