import type { ReactNode } from 'react';
import { useLocalize, type LocalizedText } from '../i18n';
import './kit.css';

export interface FieldProps {
  caption: LocalizedText;
  error?: LocalizedText | null;
  hint?: LocalizedText | null;
  /** The control's id; without it the caption wraps the control as its label. */
  htmlFor?: string;
  children: ReactNode;
  className?: string;
}

export function Field({ caption, error, hint, htmlFor, children, className }: FieldProps) {
  const t = useLocalize();
  const note = error ? (
    <span className="q-field-error" role="alert">
      {t(error)}
    </span>
  ) : hint ? (
    <span className="q-field-hint">{t(hint)}</span>
  ) : null;
  const cls = `q-field${className ? ` ${className}` : ''}`;
  if (htmlFor) {
    return (
      <div className={cls}>
        <label className="q-field-caption" htmlFor={htmlFor}>
          {t(caption)}
        </label>
        {children}
        {note}
      </div>
    );
  }
  return (
    <label className={cls}>
      <span className="q-field-caption">{t(caption)}</span>
      {children}
      {note}
    </label>
  );
}
