// Window-wide keys for documents and stamps, and deselection by pressing
// elsewhere. The handlers take the stores and actions they use so they can be
// driven without a page.
import { DocumentStore } from '@/document/DocumentStore';
import { moveRect } from '@/viewer/placement';
import { ViewStore } from '@/viewer/ViewStore';

export interface ShortcutActions {
  openFromDialog(): unknown;
  saveDocument(): unknown;
  closeDocument(): unknown;
}

export interface ShortcutContext {
  doc: Pick<typeof DocumentStore, 'get' | 'select' | 'removeStamp' | 'updateStamp' | 'undo' | 'redo'>;
  view: Pick<typeof ViewStore, 'get' | 'arm' | 'zoomIn' | 'zoomOut' | 'setZoom' | 'go'>;
  actions: ShortcutActions;
  /** True while any element with the role `dialog` exists. */
  dialogOpen(): boolean;
}

const NON_TEXT_INPUTS = new Set([
  'button',
  'checkbox',
  'color',
  'file',
  'hidden',
  'image',
  'radio',
  'range',
  'reset',
  'submit',
]);

/** Inputs, text areas and editable elements keep their own keys. */
export function isTextField(target: EventTarget | null): boolean {
  if (!target || typeof (target as Element).tagName !== 'string') return false;
  const el = target as HTMLElement;
  const tag = el.tagName.toLowerCase();
  if (tag === 'textarea') return true;
  if (tag === 'input') return !NON_TEXT_INPUTS.has(((el as HTMLInputElement).type || 'text').toLowerCase());
  return el.isContentEditable === true || el.getAttribute?.('contenteditable') === 'true';
}

/** The key in lower case. With a non-Latin layout (Hebrew) Ctrl + the O key
 *  reports a Hebrew letter; the physical key then decides, as people expect. */
export function shortcutKey(e: Pick<KeyboardEvent, 'key' | 'code'>): string {
  const key = e.key.toLowerCase();
  if (key.length === 1 && key.charCodeAt(0) > 0x7f) {
    const m = /^(?:Key([A-Z])|Digit([0-9]))$/.exec(e.code ?? '');
    if (m) return (m[1] ?? m[2]).toLowerCase();
  }
  return key;
}

const ARROWS: Record<string, [number, number]> = {
  ArrowLeft: [-1, 0],
  ArrowRight: [1, 0],
  ArrowUp: [0, -1],
  ArrowDown: [0, 1],
};

/** Handles one key press; returns true when it acted. Acting keys other than
 *  Escape stop the web view's own handling. */
export function handleShortcutKey(e: KeyboardEvent, ctx: ShortcutContext): boolean {
  const doc = ctx.doc.get();
  const ready = doc.status === 'ready';

  if ((e.metaKey || e.ctrlKey) && !e.altKey) {
    let act: (() => unknown) | null = null;
    switch (shortcutKey(e)) {
      case 'o':
        act = ctx.actions.openFromDialog;
        break;
      case 's':
        if (ready) act = ctx.actions.saveDocument;
        break;
      case 'w':
        if (doc.file) act = ctx.actions.closeDocument;
        break;
      case '=':
      case '+':
        if (ready) act = () => ctx.view.zoomIn();
        break;
      case '-':
        if (ready) act = () => ctx.view.zoomOut();
        break;
      case '0':
        if (ready) act = () => ctx.view.setZoom(1);
        break;
      // Stamp undo; a text field keeps its own undo of the typing.
      case 'z':
      case 'y':
        if (ready && !isTextField(e.target) && !ctx.dialogOpen()) {
          const back = shortcutKey(e) === 'z' && !e.shiftKey;
          act = () => (back ? ctx.doc.undo() : ctx.doc.redo());
        }
        break;
    }
    if (!act) return false;
    e.preventDefault();
    void act();
    return true;
  }

  if (isTextField(e.target) || ctx.dialogOpen()) return false;

  const view = ctx.view.get();
  const selected = doc.selectedId ? doc.stamps.find((s) => s.id === doc.selectedId) : undefined;

  if (e.key === 'Escape') {
    if (view.placing) ctx.view.arm(null);
    else if (doc.selectedId) ctx.doc.select(null);
    else return false;
    return true;
  }

  if ((e.key === 'Delete' || e.key === 'Backspace') && selected) {
    e.preventDefault();
    ctx.doc.removeStamp(selected.id);
    return true;
  }

  const arrow = ARROWS[e.key];
  if (arrow && selected) {
    const size = doc.sizes[selected.page - 1];
    if (!size) return false;
    e.preventDefault();
    const step = e.shiftKey ? 10 : 1;
    ctx.doc.updateStamp(selected.id, moveRect(selected, arrow[0] * step, arrow[1] * step, size), 'nudge');
    return true;
  }

  if ((e.key === 'Home' || e.key === 'End') && ready) {
    e.preventDefault();
    ctx.view.go(e.key === 'Home' ? 1 : doc.sizes.length);
    return true;
  }
  return false;
}

/** Clears the selection when a press lands outside every stamp, unless
 *  something is armed (that press places it). */
export function handleOutsidePress(e: Pick<Event, 'target'>, ctx: Pick<ShortcutContext, 'doc' | 'view'>): void {
  if (ctx.view.get().placing || !ctx.doc.get().selectedId) return;
  const target = e.target as Element | null;
  if (target && typeof target.closest === 'function' && target.closest('[data-stamp]')) return;
  ctx.doc.select(null);
}

function anyDialogOpen(): boolean {
  return document.querySelector('[role="dialog"]') !== null;
}

/** Adds the key and outside-press listeners; returns their removal. */
export function installShortcuts(actions: ShortcutActions): () => void {
  const ctx: ShortcutContext = { doc: DocumentStore, view: ViewStore, actions, dialogOpen: anyDialogOpen };
  // Bubble phase on the window: the focused element has seen the key first.
  const onKey = (e: KeyboardEvent) => void handleShortcutKey(e, ctx);
  const onPress = (e: PointerEvent) => handleOutsidePress(e, ctx);
  window.addEventListener('keydown', onKey);
  window.addEventListener('pointerdown', onPress, true);
  return () => {
    window.removeEventListener('keydown', onKey);
    window.removeEventListener('pointerdown', onPress, true);
  };
}
