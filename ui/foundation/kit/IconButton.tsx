import type { LucideIcon } from 'lucide-react';
import { forwardRef, type ButtonHTMLAttributes } from 'react';
import { useLocalize, type LocalizedText } from '../i18n';
import './kit.css';

export interface IconButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, 'children'> {
  /** Accessible name and tooltip. */
  label: LocalizedText;
  icon: LucideIcon;
  active?: boolean;
  size?: 'sm' | 'md';
}

export const IconButton = forwardRef<HTMLButtonElement, IconButtonProps>(function IconButton(
  { label, icon: Icon, active = false, size = 'md', className, type = 'button', ...rest },
  ref,
) {
  const t = useLocalize();
  const text = t(label);
  return (
    <button
      ref={ref}
      type={type}
      aria-label={text}
      title={text}
      aria-pressed={active || undefined}
      className={`q-icon-button q-icon-button-${size}${active ? ' q-active' : ''}${className ? ` ${className}` : ''}`}
      {...rest}
    >
      <Icon size={18} aria-hidden />
    </button>
  );
});
