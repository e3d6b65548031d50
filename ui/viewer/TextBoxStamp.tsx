import {
  useEffect,
  useLayoutEffect,
  useRef,
  type FocusEvent as ReactFocusEvent,
  type KeyboardEvent as ReactKeyboardEvent,
  type PointerEvent as ReactPointerEvent,
  type ReactNode,
  type SyntheticEvent,
} from 'react';
import { ArrowRight, GripVertical, Minus, Plus, Trash2 } from 'lucide-react';
import { DocumentStore } from '@/document/DocumentStore';
import { TEXTBOX_DEFAULTS, type PageSize, type Stamp, type TextDir } from '@/document/types';
import { clamp } from '@/foundation/helpers';
import { useLocalize, type LocalizedText } from '@/foundation/i18n';
import { useStore } from '@/foundation/store';
import { detectTextDirection, textBoxStyle, textBoxTextStyle } from '@/document/textBox';
import { moveRect, resizeTextBoxWidth } from './placement';
import { StampMenu } from './StampMenu';
import { useStampDrag } from './useStampDrag';
import { stampName } from './stampName';

export const MIN_FONT_SIZE = 6;
export const MAX_FONT_SIZE = 72;

const T = {
  drag: { he: 'גרירה', en: 'Drag' },
  smaller: { he: 'הקטנת הגופן', en: 'Smaller' },
  bigger: { he: 'הגדלת הגופן', en: 'Bigger' },
  direction: { he: 'כיוון הטקסט (Ctrl + Shift ימני / שמאלי)', en: 'Text direction (Ctrl + right / left Shift)' },
  remove: { he: 'הסרה', en: 'Remove' },
  width: { he: 'רוחב', en: 'Width' },
  placeholder: { he: 'הקלידו כאן', en: 'Type here' },
} satisfies Record<string, LocalizedText>;

/** The font size after a press of the smaller or bigger button. */
export function stepFontSize(size: number, step: number): number {
  return clamp(Math.round(size + step), MIN_FONT_SIZE, MAX_FONT_SIZE);
}

/** Page-unit height of a text area whose scroll height is `px` at zoom `scale`.
 *  Scroll heights are whole pixels, which at low zoom is several page units;
 *  when the measure is a whole number of lines within that rounding, the exact
 *  height of those lines is used instead. */
export function contentHeight(px: number, scale: number, fontSize: number): number {
  const measured = px / scale;
  const line = fontSize * textBoxStyle.line;
  const pads = 2 * textBoxStyle.pad;
  const lines = Math.max(1, Math.round((measured - pads) / line));
  const exact = lines * line + pads;
  return Math.abs(exact - measured) <= Math.max(0.5, 1 / scale) ? exact : measured;
}

/** A text box edited in place, drawn exactly as saving will draw it. */
export function TextBoxStamp({ stamp, scale, pageSize }: { stamp: Stamp; scale: number; pageSize: PageSize }) {
  const l = useLocalize();
  const selected = useStore(DocumentStore, (s) => s.selectedId === stamp.id);
  const area = useRef<HTMLTextAreaElement>(null);
  const id = stamp.id;
  const fontSize = stamp.fontSize ?? TEXTBOX_DEFAULTS.fontSize;
  const dir = stamp.dir ?? TEXTBOX_DEFAULTS.dir;

  // Placing selects the new box: let the user type at once.
  useEffect(() => {
    if (DocumentStore.get().selectedId === id) area.current?.focus({ preventScroll: true });
  }, [id]);

  // The direction gesture sets the field's direction and tells us.
  useEffect(() => {
    const el = area.current;
    if (!el) return;
    const onDir = (e: Event) => {
      const next = (e as CustomEvent<unknown>).detail;
      if (next === 'rtl' || next === 'ltr') DocumentStore.updateStamp(id, { dir: next, autoDir: false });
    };
    el.addEventListener('quillo-dir', onDir);
    return () => el.removeEventListener('quillo-dir', onDir);
  }, [id]);

  // The box is as tall as its content; the stamp's height follows.
  const fitHeight = () => {
    const el = area.current;
    if (!el) return;
    el.style.height = '0px';
    const h = el.scrollHeight;
    el.style.height = `${h}px`;
    const current = DocumentStore.get().stamps.find((s) => s.id === id);
    if (!current) return;
    const height = contentHeight(h, scale, current.fontSize ?? TEXTBOX_DEFAULTS.fontSize);
    // A box growing past the page's bottom moves up: text below the page
    // would show on screen but never reach the saved copy.
    const y = Math.max(0, Math.min(current.y, pageSize.height - height));
    if (Math.abs(height - current.height) > 0.5 || y !== current.y) DocumentStore.updateStamp(id, { height, y }, 'fit');
  };
  useLayoutEffect(fitHeight);
  // A web font arriving after the first layout changes the line metrics.
  const fitLater = useRef(fitHeight);
  fitLater.current = fitHeight;
  useEffect(() => {
    const fonts = document.fonts;
    if (!fonts) return;
    const onLoaded = () => fitLater.current();
    fonts.addEventListener('loadingdone', onLoaded);
    return () => fonts.removeEventListener('loadingdone', onLoaded);
  }, []);

  const { press, handlers } = useStampDrag<'start' | 'end'>(stamp, scale, (start, edge, dx, dy) =>
    edge ? resizeTextBoxWidth(start, edge, dx, pageSize) : moveRect(start, dx, dy, pageSize),
  );

  const onChange = (typed: string) => {
    // A saved box draws a tab as one space; the field would jump to a tab
    // stop. A space in the field keeps both the same.
    const text = typed.replace(/\t/g, ' ');
    const current = DocumentStore.get().stamps.find((s) => s.id === id);
    if (!current) return;
    const changes: Partial<Stamp> = { text };
    if (current.autoDir) changes.dir = detectTextDirection(text, current.dir ?? TEXTBOX_DEFAULTS.dir);
    DocumentStore.updateStamp(id, changes, 'text');
  };

  const onBlur = (e: ReactFocusEvent<HTMLTextAreaElement>) => {
    // The window losing focus leaves the field focused within the page: keep the box.
    if (document.activeElement === e.currentTarget) return;
    const current = DocumentStore.get().stamps.find((s) => s.id === id);
    // Part of the typing: a box placed and left blank leaves no step behind.
    if (current && !(current.text ?? '').trim()) DocumentStore.removeStamp(id, 'text');
    DocumentStore.endEdit();
  };

  const onKeyDown = (e: ReactKeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key !== 'Escape') return;
    e.preventDefault();
    e.stopPropagation();
    e.currentTarget.blur();
    DocumentStore.select(null);
  };

  const setDir = (next: TextDir) => DocumentStore.updateStamp(id, { dir: next, autoDir: false });

  return (
    <div
      data-stamp=""
      data-stamp-id={id}
      data-selected={selected ? '' : undefined}
      className="textbox-stamp"
      style={{ left: stamp.x * scale, top: stamp.y * scale, width: stamp.width * scale }}
      {...handlers}
    >
      {selected && (
        <div className="textbox-toolbar" dir="ltr" onPointerDown={keepFocus} onMouseDown={keepFocus}>
          <ToolButton action="drag" label={l(T.drag)} onPointerDown={(e) => press(e, null)}>
            <GripVertical size={15} aria-hidden />
          </ToolButton>
          <span className="textbox-toolbar__sep" />
          <ToolButton
            action="smaller"
            label={l(T.smaller)}
            onClick={() => DocumentStore.updateStamp(id, { fontSize: stepFontSize(fontSize, -1) }, 'font')}
          >
            <Minus size={15} aria-hidden />
          </ToolButton>
          <span className="textbox-toolbar__size" data-role="font-size">
            {fontSize}
          </span>
          <ToolButton
            action="bigger"
            label={l(T.bigger)}
            onClick={() => DocumentStore.updateStamp(id, { fontSize: stepFontSize(fontSize, 1) }, 'font')}
          >
            <Plus size={15} aria-hidden />
          </ToolButton>
          <span className="textbox-toolbar__sep" />
          <ToolButton action="direction" label={l(T.direction)} onClick={() => setDir(dir === 'rtl' ? 'ltr' : 'rtl')}>
            <ArrowRight size={14} aria-hidden style={dir === 'rtl' ? { transform: 'scaleX(-1)' } : undefined} />
            <span dir="ltr">{dir === 'rtl' ? 'RTL' : 'LTR'}</span>
          </ToolButton>
          <span className="textbox-toolbar__sep" />
          <StampMenu stampId={id} className="stamp-menu--toolbar" />
          <ToolButton action="remove" label={l(T.remove)} onClick={() => DocumentStore.removeStamp(id)}>
            <Trash2 size={15} aria-hidden />
          </ToolButton>
        </div>
      )}
      <textarea
        ref={area}
        rows={1}
        value={stamp.text ?? ''}
        dir={dir}
        spellCheck={false}
        placeholder={l(T.placeholder)}
        aria-label={l(stampName('textbox', stamp.page))}
        style={{ ...textBoxTextStyle(fontSize, scale), color: stamp.color ?? TEXTBOX_DEFAULTS.color }}
        onChange={(e) => onChange(e.target.value)}
        onFocus={() => DocumentStore.select(id)}
        onBlur={onBlur}
        onKeyDown={onKeyDown}
      />
      {selected &&
        (['start', 'end'] as const).map((edge) => (
          <div
            key={edge}
            className="textbox-width-handle"
            data-edge={edge}
            title={l(T.width)}
            onPointerDown={(e) => press(e, edge)}
          />
        ))}
    </div>
  );
}

function keepFocus(e: SyntheticEvent) {
  // Toolbar presses must not take the keyboard focus from the text.
  e.preventDefault();
}

function ToolButton({
  action,
  label,
  children,
  onClick,
  onPointerDown,
}: {
  action: string;
  label: string;
  children: ReactNode;
  onClick?: () => void;
  onPointerDown?: (e: ReactPointerEvent<HTMLButtonElement>) => void;
}) {
  return (
    <button
      type="button"
      data-action={action}
      aria-label={label}
      title={label}
      onPointerDown={onPointerDown}
      onClick={onClick}
    >
      {children}
    </button>
  );
}
