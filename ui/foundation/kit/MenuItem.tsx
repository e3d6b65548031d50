import type { LucideIcon } from 'lucide-react';
import { useLocalize, type LocalizedText } from '../i18n';
import { usePopoverClose } from './Popover';
import './kit.css';

export interface MenuItemProps {
  label: LocalizedText;
  icon?: LucideIcon;
  active?: boolean;
  /** Shown at the row's end, left to right (a shortcut, an address). */
  hint?: string;
  disabled?: boolean;
  onPress(): void;
}

export function MenuItem({ label, icon: Icon, active = false, hint, disabled, onPress }: MenuItemProps) {
  const t = useLocalize();
  const close = usePopoverClose();
  return (
    <button
      type="button"
      role="menuitem"
      className={`q-menu-item${active ? ' q-active' : ''}`}
      aria-current={active || undefined}
      disabled={disabled}
      onClick={() => {
        close();
        onPress();
      }}
    >
      {Icon && <Icon size={16} aria-hidden />}
      <span className="q-menu-item-label">{t(label)}</span>
      {hint && (
        <span className="q-menu-item-hint" dir="ltr">
          {hint}
        </span>
      )}
    </button>
  );
}
