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
