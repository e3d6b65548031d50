import { beforeEach, describe, expect, it, vi } from 'vitest';

// The stores are real; only the PDF parser behind DocumentStore is left out.
vi.mock('@/document/pdf', () => ({}));

const { DocumentStore } = await import('@/document/DocumentStore');
const { ViewStore } = await import('@/viewer/ViewStore');
const { handleOutsidePress, handleShortcutKey, isTextField, shortcutKey } = await import('./shortcuts');
const { startHistory } = await import('@/document/history');
type Ctx = import('./shortcuts').ShortcutContext;

const A4 = { width: 595, height: 842 };
const file = { name: 'a.pdf', bytes: new Uint8Array(), origin: { kind: 'local' as const } };

function key(k: string, mods: Partial<KeyboardEvent> = {}, target: unknown = { tagName: 'BODY' }) {
  return { key: k, code: '', metaKey: false, ctrlKey: false, altKey: false, shiftKey: false, target, preventDefault: vi.fn(), ...mods } as unknown as KeyboardEvent & { preventDefault: ReturnType<typeof vi.fn> };
}

let dialog = false;
const actions = { openFromDialog: vi.fn(), saveDocument: vi.fn(), closeDocument: vi.fn() };
const ctx: Ctx = { doc: DocumentStore, view: ViewStore, actions, dialogOpen: () => dialog };

function withDocument(status: 'idle' | 'loading' | 'password' | 'ready') {
  DocumentStore.set({
    file: status === 'idle' ? null : file,
    status,
    sizes: status === 'ready' ? [A4, A4, A4] : [],
    stamps: [],
    selectedId: null,
    history: status === 'idle' ? null : startHistory({ file, stamps: [] }),
  });
}

function placeStamp(x: number, y: number, width = 100, height = 40) {
  return DocumentStore.addStamp({ page: 2, kind: 'signature', x, y, width, height, image: 'data:,', ratio: width / height });
}

beforeEach(() => {
  dialog = false;
  vi.clearAllMocks();
  ViewStore.set({ mode: 'fit-width', custom: 1, scale: 1, placing: null, goTo: null });
  withDocument('ready');
});

describe('Command keys', () => {
  it.each([
    // key, status, what should happen
    ['o', 'idle', 'open'],
    ['s', 'ready', 'save'],
    ['s', 'idle', null],
    ['s', 'loading', null],
    ['s', 'password', null],
    ['w', 'password', 'close'],
    ['w', 'loading', 'close'],
    ['w', 'idle', null],
    ['0', 'password', null],
  ] as const)('%s with the document %s', (k, status, expected) => {
    withDocument(status);
    const e = key(k, { ctrlKey: true });
    expect(handleShortcutKey(e, ctx)).toBe(expected !== null);
    expect(actions.openFromDialog).toHaveBeenCalledTimes(expected === 'open' ? 1 : 0);
    expect(actions.saveDocument).toHaveBeenCalledTimes(expected === 'save' ? 1 : 0);
    expect(actions.closeDocument).toHaveBeenCalledTimes(expected === 'close' ? 1 : 0);
    // A combination that does not act is left to the web view.
    expect(e.preventDefault).toHaveBeenCalledTimes(expected ? 1 : 0);
  });

  it('acts with ⌘ as with Ctrl, ignores Shift for letters, and still works with the dialog open', () => {
    withDocument('password');
    dialog = true;
    expect(handleShortcutKey(key('W', { metaKey: true, shiftKey: true }), ctx)).toBe(true);
    expect(actions.closeDocument).toHaveBeenCalledTimes(1);
  });

  it('zooms only when ready: in, out and back to 100%', () => {
    ViewStore.set({ scale: 1 });
    handleShortcutKey(key('=', { ctrlKey: true }), ctx);
    expect(ViewStore.get()).toMatchObject({ mode: 'custom', custom: 1.1 });
    ViewStore.set({ scale: 1.1 });
    handleShortcutKey(key('+', { ctrlKey: true, shiftKey: true }), ctx);
    expect(ViewStore.get().custom).toBe(1.25);
    handleShortcutKey(key('-', { ctrlKey: true }), ctx);
    expect(ViewStore.get().custom).toBe(1);
    ViewStore.set({ custom: 3 });
    handleShortcutKey(key('0', { ctrlKey: true }), ctx);
    expect(ViewStore.get().custom).toBe(1);
  });

  it('uses the physical key under a Hebrew layout', () => {
    expect(shortcutKey({ key: 'ד', code: 'KeyS' })).toBe('s');
    expect(shortcutKey({ key: 'S', code: 'KeyS' })).toBe('s');
    expect(shortcutKey({ key: '=', code: 'Equal' })).toBe('=');
  });

  it('keeps a Command combination away from the stamp keys', () => {
    const id = placeStamp(10, 10);
    expect(handleShortcutKey(key('Backspace', { ctrlKey: true }), ctx)).toBe(false);
    expect(handleShortcutKey(key('ArrowRight', { metaKey: true }), ctx)).toBe(false);
    expect(DocumentStore.get().stamps).toMatchObject([{ id, x: 10 }]);
  });
});

describe('undo and redo keys', () => {
  const undo = vi.fn(() => true);
  const redo = vi.fn(() => true);
  const undoCtx: Ctx = { ...ctx, doc: { ...DocumentStore, undo, redo } };

  it.each([
    // key, modifiers, status, target, dialog open, expected
    ['z', { ctrlKey: true }, 'ready', 'body', false, 'undo'],
    ['z', { metaKey: true }, 'ready', 'body', false, 'undo'],
    ['Z', { ctrlKey: true, shiftKey: true }, 'ready', 'body', false, 'redo'],
    ['y', { ctrlKey: true }, 'ready', 'body', false, 'redo'],
    ['ז', { ctrlKey: true, code: 'KeyZ' }, 'ready', 'body', false, 'undo'], // Hebrew layout
    ['z', { ctrlKey: true }, 'loading', 'body', false, null],
    ['z', { ctrlKey: true }, 'ready', 'textarea', false, null], // the text's own undo
    ['z', { ctrlKey: true, shiftKey: true }, 'ready', 'input', false, null],
    ['z', { ctrlKey: true }, 'ready', 'body', true, null],
    ['z', { ctrlKey: true, altKey: true }, 'ready', 'body', false, null],
  ] as const)('%s %o with the document %s in %s, dialog %s: %s', (k, mods, status, target, open, expected) => {
    undo.mockClear();
    redo.mockClear();
    withDocument(status);
    dialog = open;
    const e = key(k, mods, { tagName: target.toUpperCase(), type: 'text' });
    expect(handleShortcutKey(e, undoCtx)).toBe(expected !== null);
    expect(undo).toHaveBeenCalledTimes(expected === 'undo' ? 1 : 0);
    expect(redo).toHaveBeenCalledTimes(expected === 'redo' ? 1 : 0);
    expect(e.preventDefault).toHaveBeenCalledTimes(expected ? 1 : 0);
  });

  it('takes back a run of arrow presses at once, and a press after another change on its own', () => {
    const id = placeStamp(100, 100);
    for (let i = 0; i < 3; i++) handleShortcutKey(key('ArrowRight', { shiftKey: true }), ctx);
    expect(DocumentStore.get().stamps).toMatchObject([{ id, x: 130 }]);
    handleShortcutKey(key('z', { ctrlKey: true }), ctx);
    expect(DocumentStore.get().stamps).toMatchObject([{ id, x: 100 }]);
    handleShortcutKey(key('y', { ctrlKey: true }), ctx);
    expect(DocumentStore.get().stamps).toMatchObject([{ id, x: 130 }]);
    handleShortcutKey(key('ArrowDown'), ctx);
    handleShortcutKey(key('z', { ctrlKey: true }), ctx);
    expect(DocumentStore.get().stamps).toMatchObject([{ id, x: 130, y: 100 }]);
  });
});

describe('stamp and page keys', () => {
  it('removes the selected stamp with Delete or Backspace', () => {
    for (const k of ['Delete', 'Backspace']) {
      placeStamp(10, 10);
      const e = key(k);
      expect(handleShortcutKey(e, ctx)).toBe(true);
      expect(e.preventDefault).toHaveBeenCalled();
      expect(DocumentStore.get().stamps).toEqual([]);
    }
  });

  it('leaves keys typed into text fields and keys under an open dialog alone', () => {
    placeStamp(10, 10);
    for (const target of [
      { tagName: 'INPUT', type: 'text' },
      { tagName: 'TEXTAREA' },
      { tagName: 'DIV', isContentEditable: true },
    ]) {
      expect(handleShortcutKey(key('Delete', {}, target), ctx)).toBe(false);
      expect(handleShortcutKey(key('ArrowLeft', {}, target), ctx)).toBe(false);
    }
    dialog = true;
    expect(handleShortcutKey(key('Backspace'), ctx)).toBe(false);
    expect(DocumentStore.get().stamps).toHaveLength(1);
  });

  it('tells text fields from other controls', () => {
    expect(isTextField({ tagName: 'INPUT', type: 'password' } as unknown as EventTarget)).toBe(true);
    expect(isTextField({ tagName: 'INPUT', type: 'checkbox' } as unknown as EventTarget)).toBe(false);
    expect(isTextField({ tagName: 'BUTTON' } as unknown as EventTarget)).toBe(false);
    expect(isTextField(null)).toBe(false);
  });

  it.each([
    // start x, y, key, mods, expected x, y
    [100, 100, 'ArrowRight', {}, 101, 100],
    [100, 100, 'ArrowLeft', { shiftKey: true }, 90, 100],
    [100, 100, 'ArrowUp', {}, 100, 99],
    [100, 100, 'ArrowDown', { shiftKey: true }, 100, 110],
    [490, 100, 'ArrowRight', { shiftKey: true }, 495, 100], // stops at the right edge (595 − 100)
    [5, 3, 'ArrowLeft', { shiftKey: true }, 0, 3],
    [5, 3, 'ArrowUp', { shiftKey: true }, 5, 0],
    [100, 800, 'ArrowDown', { shiftKey: true }, 100, 802], // 842 − 40
    [100, 100, 'ArrowRight', { altKey: true, metaKey: true }, 101, 100], // not a Command shortcut
    [100, 100, 'ArrowRight', { altKey: true, ctrlKey: true }, 101, 100],
  ])('moves from (%d, %d) with %s %o to (%d, %d)', (x, y, k, mods, ex, ey) => {
    const id = placeStamp(x, y);
    const e = key(k, mods);
    expect(handleShortcutKey(e, ctx)).toBe(true);
    expect(e.preventDefault).toHaveBeenCalled();
    expect(DocumentStore.get().stamps.find((s) => s.id === id)).toMatchObject({ x: ex, y: ey });
  });

  it.each(['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown'])(
    'keeps a stamp larger than its page at its top-left corner, as a drag does (%s)',
    (arrow) => {
      const id = placeStamp(0, 0, 700, 900);
      handleShortcutKey(key(arrow, { shiftKey: true }), ctx);
      const { x, y } = DocumentStore.get().stamps.find((s) => s.id === id)!;
      expect({ x, y }).toEqual({ x: 0, y: 0 });
    },
  );

  it('Escape disarms first, then deselects, and never blocks the key', () => {
    placeStamp(10, 10);
    ViewStore.arm({ kind: 'textbox', image: '', ratio: 0, label: 'Text box' });
    const first = key('Escape');
    expect(handleShortcutKey(first, ctx)).toBe(true);
    expect(ViewStore.get().placing).toBeNull();
    expect(DocumentStore.get().selectedId).not.toBeNull();
    handleShortcutKey(key('Escape'), ctx);
    expect(DocumentStore.get().selectedId).toBeNull();
    expect(first.preventDefault).not.toHaveBeenCalled();
  });

  it('Home and End go to the first and last page only when ready', () => {
    handleShortcutKey(key('End'), ctx);
    expect(ViewStore.get().goTo?.page).toBe(3);
    handleShortcutKey(key('Home'), ctx);
    expect(ViewStore.get().goTo?.page).toBe(1);
    withDocument('loading');
    const e = key('End');
    expect(handleShortcutKey(e, ctx)).toBe(false);
    expect(e.preventDefault).not.toHaveBeenCalled();
  });

  it('leaves arrows to scrolling when nothing is selected', () => {
    const e = key('ArrowDown');
    expect(handleShortcutKey(e, ctx)).toBe(false);
    expect(e.preventDefault).not.toHaveBeenCalled();
  });
});

describe('pressing outside a stamp', () => {
  const inside = { closest: (sel: string) => (sel === '[data-stamp]' ? {} : null) };
  const outside = { closest: () => null };

  it('deselects unless the press is on a stamp or something is armed', () => {
    placeStamp(10, 10);
    handleOutsidePress({ target: inside as unknown as EventTarget }, ctx);
    expect(DocumentStore.get().selectedId).not.toBeNull();
    ViewStore.arm({ kind: 'textbox', image: '', ratio: 0, label: 'Text box' });
    handleOutsidePress({ target: outside as unknown as EventTarget }, ctx);
    expect(DocumentStore.get().selectedId).not.toBeNull();
    ViewStore.arm(null);
    handleOutsidePress({ target: outside as unknown as EventTarget }, ctx);
    expect(DocumentStore.get().selectedId).toBeNull();
  });
});
