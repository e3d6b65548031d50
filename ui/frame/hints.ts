import { isMac } from '@/foundation/helpers';
import type { LocalizedText } from '@/foundation/i18n';

/** "⌘O" on a Mac, "Ctrl+O" elsewhere. */
export function shortcutHint(key: string): string {
  return isMac ? `⌘${key}` : `Ctrl+${key}`;
}

/** The label followed by its shortcut in parentheses, in both languages. */
export function withShortcut(label: LocalizedText, key: string): LocalizedText {
  const hint = shortcutHint(key);
  return { he: `${label.he} (${hint})`, en: `${label.en} (${hint})` };
}

/** Redo's label: "⇧⌘Z" on a Mac, "Ctrl+Shift+Z" elsewhere (Ctrl+Y works too). */
export function redoHint(label: LocalizedText): LocalizedText {
  const hint = isMac ? '⇧⌘Z' : 'Ctrl+Shift+Z';
  return { he: `${label.he} (${hint})`, en: `${label.en} (${hint})` };
}
