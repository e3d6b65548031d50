import { afterEach, describe, expect, it, vi } from 'vitest';
import { formatDate, formatRelativeTime, initialLanguage, LanguageStore, localize, setLang } from './i18n';

describe('initialLanguage', () => {
  it.each([
    ['en', ['he-IL'], 'en'],
    ['he', ['en-US'], 'he'],
    ['EN', ['fr'], 'he'],
    ['fr', ['en-GB'], 'en'],
    [null, ['en-US', 'he-IL'], 'he'],
    [null, ['en-GB', 'fr'], 'en'],
    [null, ['fr', 'en'], 'he'],
    [null, ['iw'], 'he'],
    [null, ['EN-us'], 'en'],
    [null, ['eng'], 'he'],
    [null, ['en', 'hebrew-x'], 'en'],
    [null, [], 'he'],
  ] as const)('stored %j, preferred %j → %s', (stored, preferred, expected) => {
    expect(initialLanguage(stored, preferred)).toBe(expected);
  });
});

describe('formatDate', () => {
  const date = new Date(2025, 11, 5);
  it('uses he-IL and en-GB with two-digit day and month by default', () => {
    expect(formatDate(date, 'he')).toBe('05.12.2025');
    expect(formatDate(date, 'en')).toBe('05/12/2025');
  });
});

describe('formatRelativeTime', () => {
  const now = Date.UTC(2026, 0, 10, 12);
  const ago = (seconds: number) => now - seconds * 1000;
  it.each([
    [59.6, 'en', '60 seconds ago'],
    [0.2, 'en', 'now'],
    [90, 'en', '1 minute ago'], // -1.5 rounds towards +∞
    [3 * 3600, 'en', '3 hours ago'],
    [36 * 3600, 'en', 'yesterday'],
    [36 * 3600, 'he', 'אתמול'],
    [40 * 86_400, 'en', 'last month'],
    [400 * 86_400, 'en', 'last year'],
    [-36 * 3600 - 1, 'en', 'in 2 days'],
    [-25 * 3600, 'en', 'tomorrow'],
  ] as const)('%s s ago in %s → %s', (seconds, lang, expected) => {
    expect(formatRelativeTime(ago(seconds), lang, now)).toBe(expected);
  });
});

describe('setLang', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('stores the choice and switches, and still switches when storage refuses', () => {
    const stored = new Map<string, string>();
    vi.stubGlobal('localStorage', { setItem: (k: string, v: string) => stored.set(k, v) });
    setLang('en');
    expect(stored.get('quillo.lang')).toBe('en');
    expect(localize({ he: 'שלום', en: 'Hello' })).toBe('Hello');

    vi.stubGlobal('localStorage', {
      setItem: () => {
        throw new DOMException('denied', 'SecurityError');
      },
    });
    expect(() => setLang('he')).not.toThrow();
    expect(LanguageStore.get().lang).toBe('he');
  });
});
