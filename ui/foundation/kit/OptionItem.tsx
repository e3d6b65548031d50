import type { LucideIcon } from 'lucide-react';
import { useLocalize, type LocalizedText } from '../i18n';
import { usePopoverClose } from './Popover';
import './kit.css';

export interface OptionItemProps {
  icon: LucideIcon;
  title: LocalizedText;
  description?: LocalizedText;
  disabled?: boolean;
  onPress(): void;
}

export function OptionItem({ icon: Icon, title, description, disabled, onPress }: OptionItemProps) {
  const t = useLocalize();
  const close = usePopoverClose();
  return (
    <button
      type="button"
      role="menuitem"
      className="q-option-item"
      disabled={disabled}
      onClick={() => {
        close();
        onPress();
      }}
    >
      <span className="q-option-tile">
        <Icon size={18} aria-hidden />
      </span>
      <span className="q-option-text">
        <span className="q-option-title">{t(title)}</span>
        {description && <span className="q-option-description">{t(description)}</span>}
      </span>
    </button>
  );
}
