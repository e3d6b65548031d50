import type { LucideIcon } from 'lucide-react';
import { LoaderCircle } from 'lucide-react';
import { forwardRef, type ButtonHTMLAttributes, type ReactNode } from 'react';
import { useLocalize, type LocalizedText } from '../i18n';
import './kit.css';

export type ButtonVariant = 'primary' | 'secondary' | 'ghost' | 'danger';
export type ButtonSize = 'sm' | 'md' | 'lg';

export interface ButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, 'children'> {
  label?: LocalizedText;
  variant?: ButtonVariant;
  size?: ButtonSize;
  icon?: LucideIcon;
  loading?: boolean;
  /** Extra content after the label (a key chip, a badge). */
  children?: ReactNode;
}

export const Button = forwardRef<HTMLButtonElement, ButtonProps>(function Button(
  { label, variant = 'secondary', size = 'md', icon: Icon, loading = false, disabled, className, children, type = 'button', ...rest },
  ref,
) {
  const t = useLocalize();
  const Shown = loading ? LoaderCircle : Icon;
  return (
    <button
      ref={ref}
      type={type}
      className={`q-button q-button-${variant} q-button-${size}${className ? ` ${className}` : ''}`}
      disabled={disabled || loading}
      aria-busy={loading || undefined}
      {...rest}
    >
      {Shown && <Shown size={16} className={loading ? 'q-spin' : undefined} aria-hidden />}
      {label && <span>{t(label)}</span>}
      {children}
    </button>
  );
});
