// Ctrl + right Shift sets the focused field right to left, Ctrl + left Shift
// left to right, on release, as long as no other key was pressed meanwhile.
// The keys are never consumed: fields still see them.

export type TextDirectionDetail = 'rtl' | 'ltr';

const TEXT_INPUT_TYPES = new Set(['text', 'search', 'url', 'tel', 'email', 'password', 'number', '']);
const RIGHT = 2; // KeyboardEvent.DOM_KEY_LOCATION_RIGHT

function isTextField(el: Element | null): el is HTMLElement {
  if (!el) return false;
  if (el instanceof HTMLTextAreaElement) return true;
  if (el instanceof HTMLInputElement) return TEXT_INPUT_TYPES.has(el.type);
  return el instanceof HTMLElement && el.isContentEditable;
}

export function installDirectionGesture(target: Window = window): () => void {
  let shift: 'none' | 'left' | 'right' = 'none';
  let ctrl = false;
  let spoiled = false;

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === 'Shift' || e.key === 'Control') {
      const before = shift !== 'none' && ctrl;
      if (e.key === 'Shift') shift = e.location === RIGHT ? 'right' : 'left';
      else ctrl = true;
      if (!before && shift !== 'none' && ctrl) spoiled = false;
    } else if (shift !== 'none' || ctrl) {
      spoiled = true;
    }
  };

  const onKeyUp = (e: KeyboardEvent) => {
    if (e.key !== 'Shift' && e.key !== 'Control') return;
    if (shift !== 'none' && ctrl && !spoiled) {
      const field = target.document.activeElement;
      if (isTextField(field)) {
        const dir: TextDirectionDetail = shift === 'right' ? 'rtl' : 'ltr';
        field.setAttribute('dir', dir);
        field.dispatchEvent(new CustomEvent<TextDirectionDetail>('quillo-dir', { detail: dir, bubbles: true }));
      }
      spoiled = true;
    }
    if (e.key === 'Shift') shift = 'none';
    else ctrl = false;
  };

  const onBlur = () => {
    shift = 'none';
    ctrl = false;
  };

  target.addEventListener('keydown', onKeyDown, true);
  target.addEventListener('keyup', onKeyUp, true);
  target.addEventListener('blur', onBlur);
  return () => {
    target.removeEventListener('keydown', onKeyDown, true);
    target.removeEventListener('keyup', onKeyUp, true);
    target.removeEventListener('blur', onBlur);
  };
}
