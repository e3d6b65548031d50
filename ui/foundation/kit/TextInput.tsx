import { forwardRef, type InputHTMLAttributes } from 'react';
import { useLocalize, type LocalizedText } from '../i18n';
import './kit.css';

export interface TextInputProps extends Omit<InputHTMLAttributes<HTMLInputElement>, 'placeholder'> {
  placeholder?: LocalizedText;
  /** Written and aligned left to right in both languages (passwords, addresses, codes). */
  ltr?: boolean;
  invalid?: boolean;
}

export const TextInput = forwardRef<HTMLInputElement, TextInputProps>(function TextInput(
  { placeholder, ltr = false, invalid = false, className, type = 'text', ...rest },
  ref,
) {
  const t = useLocalize();
  return (
    <input
      ref={ref}
      type={type}
      dir={ltr ? 'ltr' : undefined}
      placeholder={placeholder ? t(placeholder) : undefined}
      aria-invalid={invalid || undefined}
      className={`q-input${ltr ? ' q-input-ltr' : ''}${className ? ` ${className}` : ''}`}
      {...rest}
    />
  );
});
