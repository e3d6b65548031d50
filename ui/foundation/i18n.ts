import { useCallback } from 'react';
import { createStore, useStore } from './store';

export type Lang = 'he' | 'en';
export type Dir = 'rtl' | 'ltr';

/** Every text the user sees, in both languages; picked when drawn. */
export interface LocalizedText {
  he: string;
  en: string;
}

const STORAGE_KEY = 'quillo.lang';

function hasSubtag(entry: string, tag: string): boolean {
  return new RegExp(`^${tag}(?![a-z])`, 'i').test(entry);
}

/** Stored `he`/`en` wins; otherwise English only for an English-first list
 *  with no Hebrew entry anywhere. */
export function initialLanguage(stored: string | null, preferred: readonly string[]): Lang {
  if (stored === 'he' || stored === 'en') return stored;
  if (preferred.length === 0) return 'he';
  if (preferred.some((p) => hasSubtag(p, 'he') || hasSubtag(p, 'iw'))) return 'he';
  return hasSubtag(preferred[0], 'en') ? 'en' : 'he';
}

function readStored(): string | null {
  try {
    return globalThis.localStorage?.getItem(STORAGE_KEY) ?? null;
  } catch {
    return null;
  }
}

function preferredLanguages(): readonly string[] {
  const nav = globalThis.navigator;
  if (!nav) return [];
  if (nav.languages && nav.languages.length) return nav.languages;
  return nav.language ? [nav.language] : [];
}

export const LanguageStore = createStore<{ lang: Lang }>({
  lang: initialLanguage(readStored(), preferredLanguages()),
});

export function setLang(lang: Lang): void {
  try {
    globalThis.localStorage?.setItem(STORAGE_KEY, lang);
  } catch {
    // Storage refused: the choice lasts until the page reloads.
  }
  LanguageStore.set({ lang });
}

export function textDirection(lang: Lang): Dir {
  return lang === 'he' ? 'rtl' : 'ltr';
}

/** Outside components: the text in the language of the moment. */
export function localize(text: LocalizedText): string {
  return text[LanguageStore.get().lang];
}

export function useLang(): Lang {
  return useStore(LanguageStore, (s) => s.lang);
}

/** Inside components: a bound `localize` that redraws on a language switch. */
export function useLocalize(): (text: LocalizedText) => string {
  const lang = useLang();
  return useCallback((text: LocalizedText) => text[lang], [lang]);
}

const DATE_LOCALES: Record<Lang, string> = { he: 'he-IL', en: 'en-GB' };
const DEFAULT_DATE_FIELDS: Intl.DateTimeFormatOptions = { day: '2-digit', month: '2-digit', year: 'numeric' };

/** 05.12.2025 in Hebrew, 05/12/2025 in English with the default fields. */
export function formatDate(
  date: Date | number | string,
  lang: Lang = LanguageStore.get().lang,
  fields: Intl.DateTimeFormatOptions = DEFAULT_DATE_FIELDS,
): string {
  return new Intl.DateTimeFormat(DATE_LOCALES[lang], fields).format(new Date(date));
}

const RELATIVE_UNITS: [limit: number, size: number, unit: Intl.RelativeTimeFormatUnit][] = [
  [60, 1, 'second'],
  [3600, 60, 'minute'],
  [86_400, 3600, 'hour'],
  [2_592_000, 86_400, 'day'],
  [31_536_000, 2_592_000, 'month'],
  [Infinity, 31_536_000, 'year'],
];

/** "3 hours ago", "yesterday", "אתמול": the distance from `now` to `date` in words. */
export function formatRelativeTime(
  date: Date | number | string,
  lang: Lang = LanguageStore.get().lang,
  now: number = Date.now(),
): string {
  const seconds = (new Date(date).getTime() - now) / 1000;
  const [, size, unit] = RELATIVE_UNITS.find(([limit]) => Math.abs(seconds) < limit)!;
  // Halves round towards positive infinity: -1.5 days is "yesterday".
  const value = Math.floor(seconds / size + 0.5) + 0;
  return new Intl.RelativeTimeFormat(lang, { numeric: 'auto' }).format(value, unit);
}

/** Sets the root element's `lang` and `dir` now and, synchronously, on every
 *  switch, so the first frame in the new language is already mirrored. */
export function bindDocumentLanguage(root: HTMLElement = document.documentElement): () => void {
  const apply = (lang: Lang) => {
    root.lang = lang;
    root.dir = textDirection(lang);
  };
  apply(LanguageStore.get().lang);
  return LanguageStore.subscribe((s) => apply(s.lang));
}
