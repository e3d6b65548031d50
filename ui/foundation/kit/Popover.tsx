import { createContext, useCallback, useContext, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import './kit.css';

export interface PopoverTriggerState {
  open: boolean;
  toggle(): void;
}

export interface PopoverProps {
  trigger(state: PopoverTriggerState): ReactNode;
  content(close: () => void): ReactNode;
  /** Panel width in pixels; fits its content when not given. */
  width?: number;
  className?: string;
}

/** Lets menu rows close their popover before they act. */
const PopoverClose = createContext<() => void>(() => {});
export const usePopoverClose = () => useContext(PopoverClose);

export function Popover({ trigger, content, width, className }: PopoverProps) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  const close = useCallback(() => setOpen(false), []);
  const toggle = useCallback(() => setOpen((o) => !o), []);

  // A trigger near the window's edge keeps its panel inside the window.
  useLayoutEffect(() => {
    const el = panel.current;
    if (!open || !el) return;
    const rect = el.getBoundingClientRect();
    const margin = 8;
    const shift = rect.left < margin ? margin - rect.left : Math.min(0, window.innerWidth - margin - rect.right);
    el.style.translate = shift ? `${shift}px 0` : '';
  }, [open]);

  useEffect(() => {
    if (!open) return;
    const onPress = (e: PointerEvent) => {
      if (root.current && !root.current.contains(e.target as Node)) setOpen(false);
    };
    // Window capture runs before a dialog's document listener, so Escape
    // closes the popover alone.
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.stopImmediatePropagation();
      e.preventDefault();
      setOpen(false);
    };
    document.addEventListener('pointerdown', onPress, true);
    window.addEventListener('keydown', onKey, true);
    return () => {
      document.removeEventListener('pointerdown', onPress, true);
      window.removeEventListener('keydown', onKey, true);
    };
  }, [open]);

  return (
    <div ref={root} className={`q-popover${className ? ` ${className}` : ''}`}>
      {trigger({ open, toggle })}
      {open && (
        <PopoverClose.Provider value={close}>
          <div ref={panel} className="q-popover-panel q-pop-in" style={width ? { width } : undefined}>
            {content(close)}
          </div>
        </PopoverClose.Provider>
      )}
    </div>
  );
}
