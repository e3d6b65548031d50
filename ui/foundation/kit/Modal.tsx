import { X, type LucideIcon } from 'lucide-react';
import { useEffect, useId, useLayoutEffect, useRef, type KeyboardEvent as ReactKeyboardEvent, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { useLocalize, type LocalizedText } from '../i18n';
import { IconButton } from './IconButton';
import './kit.css';

export interface ModalProps {
  open: boolean;
  onClose(): void;
  title?: LocalizedText;
  /** Drawn before the title. */
  icon?: LucideIcon;
  children?: ReactNode;
  footer?: ReactNode;
  /** Largest width in pixels; 512 unless given. */
  width?: number;
  className?: string;
}

const CLOSE: LocalizedText = { he: 'סגירה', en: 'Close' };

// Open dialogs, newest last. Escape closes only the newest one and no other
// listener (stamp selection, placing) sees it.
const stack: { close: () => void }[] = [];

function onEscape(e: KeyboardEvent) {
  if (e.key !== 'Escape' || stack.length === 0) return;
  e.stopImmediatePropagation();
  e.preventDefault();
  stack[stack.length - 1].close();
}

const FOCUSABLE =
  'a[href], button:not(:disabled), input:not(:disabled), select:not(:disabled), textarea:not(:disabled), [contenteditable="true"], [tabindex]:not([tabindex="-1"])';

// Tab and Shift+Tab cycle inside the dialog instead of reaching the page behind it.
function keepFocusInside(e: ReactKeyboardEvent<HTMLDivElement>) {
  if (e.key !== 'Tab') return;
  const items = [...e.currentTarget.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => el.offsetParent !== null);
  if (items.length === 0) {
    e.preventDefault();
    return;
  }
  const first = items[0];
  const last = items[items.length - 1];
  const active = document.activeElement;
  if (e.shiftKey && (active === first || !e.currentTarget.contains(active))) {
    e.preventDefault();
    last.focus();
  } else if (!e.shiftKey && (active === last || !e.currentTarget.contains(active))) {
    e.preventDefault();
    first.focus();
  }
}

export function Modal({ open, ...rest }: ModalProps) {
  if (!open) return null;
  return <ModalLayer {...rest} />;
}

function ModalLayer({ onClose, title, icon: Icon, children, footer, width = 512, className }: Omit<ModalProps, 'open'>) {
  const t = useLocalize();
  const titleId = useId();
  const panel = useRef<HTMLDivElement>(null);
  const latestClose = useRef(onClose);
  latestClose.current = onClose;

  useEffect(() => {
    const entry = { close: () => latestClose.current() };
    stack.push(entry);
    if (stack.length === 1) document.addEventListener('keydown', onEscape, true);
    return () => {
      stack.splice(stack.indexOf(entry), 1);
      if (stack.length === 0) document.removeEventListener('keydown', onEscape, true);
    };
  }, []);

  useLayoutEffect(() => {
    const previous = document.activeElement as HTMLElement | null;
    const target = panel.current?.querySelector<HTMLElement>('[data-autofocus]') ?? panel.current;
    target?.focus();
    return () => {
      if (previous && previous.isConnected && typeof previous.focus === 'function') previous.focus();
    };
  }, []);

  return createPortal(
    <div
      className="q-modal-layer"
      role="dialog"
      aria-modal="true"
      aria-labelledby={title ? titleId : undefined}
      onKeyDown={keepFocusInside}
    >
      <div className="q-modal-backdrop q-fade-in" onClick={() => latestClose.current()} />
      <div ref={panel} className={`q-modal-panel q-pop-in${className ? ` ${className}` : ''}`} style={{ maxWidth: width }} tabIndex={-1}>
        {title && (
          <div className="q-modal-title">
            <h2 id={titleId}>
              {Icon && <Icon size={18} aria-hidden className="q-modal-title-icon" />}
              {t(title)}
            </h2>
            <IconButton label={CLOSE} icon={X} size="sm" onClick={() => latestClose.current()} />
          </div>
        )}
        <div className="q-modal-body">{children}</div>
        {footer && <div className="q-modal-footer">{footer}</div>}
      </div>
    </div>,
    document.body,
  );
}
