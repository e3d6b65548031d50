import { localize } from '../i18n';
import type { FileFormat } from './types';

/** The filter label in the interface language of the moment the dialog opens. */
export function formatLabel(format: FileFormat): string {
  return typeof format.description === 'string' ? format.description : localize(format.description);
}

/** One log argument as text: an error as "Name: message", a text as itself, else JSON. */
export function formatLogArg(value: unknown): string {
  if (value instanceof Error) return `${value.name}: ${value.message}`;
  if (typeof value === 'string') return value;
  try {
    const json = JSON.stringify(value);
    return json === undefined ? String(value) : json;
  } catch {
    return String(value);
  }
}

export function formatLogMessage(args: readonly unknown[]): string {
  return args.map(formatLogArg).join(' ');
}
