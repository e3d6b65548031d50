import type { LucideIcon } from 'lucide-react';
import type { KeyboardEvent } from 'react';
import { useLocalize, type LocalizedText } from '../i18n';
import './kit.css';

export interface TabOption<T extends string> {
  value: T;
  label: LocalizedText;
  icon?: LucideIcon;
  disabled?: boolean;
}

export interface TabsProps<T extends string> {
  options: readonly TabOption<NoInfer<T>>[];
  value: T;
  onChange(value: T): void;
  label?: LocalizedText;
  className?: string;
}

export function Tabs<T extends string>({ options, value, onChange, label, className }: TabsProps<T>) {
  const t = useLocalize();
  // Arrow keys move between tabs; the list mirrors with the language.
  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return;
    const enabled = options.filter((o) => !o.disabled);
    const at = enabled.findIndex((o) => o.value === value);
    const rtl = getComputedStyle(e.currentTarget).direction === 'rtl';
    const forward = (e.key === 'ArrowRight') !== rtl;
    const next = enabled[(at + (forward ? 1 : -1) + enabled.length) % enabled.length];
    if (!next) return;
    e.preventDefault();
    onChange(next.value);
    (e.currentTarget.querySelector(`[data-value="${next.value}"]`) as HTMLElement | null)?.focus();
  };
  return (
    <div role="tablist" aria-label={label ? t(label) : undefined} className={`q-tabs${className ? ` ${className}` : ''}`} onKeyDown={onKeyDown}>
      {options.map(({ value: v, label: l, icon: Icon, disabled }) => (
        <button
          key={v}
          type="button"
          role="tab"
          data-value={v}
          aria-selected={v === value}
          tabIndex={v === value ? 0 : -1}
          disabled={disabled}
          className={`q-tab${v === value ? ' q-selected' : ''}`}
          onClick={() => onChange(v)}
        >
          {Icon && <Icon size={16} aria-hidden />}
          <span>{t(l)}</span>
        </button>
      ))}
    </div>
  );
}
