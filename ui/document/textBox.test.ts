import { describe, expect, it } from 'vitest';
import { detectTextDirection, wrapTextLines } from './textBox';

// Every character is 10 pixels wide.
const mono = { measureText: (s: string) => ({ width: s.length * 10 }) as TextMetrics };

describe('wrapTextLines', () => {
  it.each([
    ['fits on one line', 'hello world', 200, ['hello world']],
    ['second word moves down without its leading space', 'hello world', 60, ['hello', 'world']],
    ['trailing space does not force a break', 'abc ', 30, ['abc ']],
    ['explicit line breaks are kept, empty pieces give empty lines', 'a\n\nb', 100, ['a', '', 'b']],
    ['empty text is one empty line', '', 100, ['']],
    ['a word wider than the line overflows alone', 'a verylongword b', 50, ['a', 'verylongword', 'b']],
    ['runs of spaces inside a line stay', 'a  b', 100, ['a  b']],
    ['greedy fill', 'aa bb cc dd', 50, ['aa bb', 'cc dd']],
    ['leading space before an overflowing word stays on its own line', '  longword', 50, ['', 'longword']],
    ['a hyphenated word breaks after its hyphen', 'aaaa-bbbb', 60, ['aaaa-', 'bbbb']],
    ['dates and numbers break after a hyphen too', 'on 2026-12-16', 80, ['on 2026-', '12-16']],
    ['a run of hyphens stays together; none starts a line', 'aaa--bbbb', 50, ['aaa--', 'bbbb']],
    ['a word ending in a hyphen overflows whole', 'aaaaaa-', 50, ['aaaaaa-']],
    ['maqaf and dashes break after', 'בית־ספר a\u2013b', 40, ['בית־', 'ספר', 'a\u2013b']],
    ['a no-break space never breaks', 'aaa\u00A0bbb cc', 60, ['aaa\u00A0bbb', 'cc']],
  ])('%s', (_name, text, max, expected) => {
    expect(wrapTextLines(mono, text, max)).toEqual(expected);
  });
});

describe('detectTextDirection', () => {
  it.each([
    ['123 שלום hello', 'ltr', 'rtl'],
    ['2024 - Hello שלום', 'rtl', 'ltr'],
    ['...!?', 'ltr', 'ltr'],
    ['...!?', 'rtl', 'rtl'],
    ['', 'ltr', 'ltr'],
    ['Élan', 'rtl', 'ltr'],
    ['١٢ مرحبا', 'ltr', 'rtl'],
  ] as const)('%j with fallback %s gives %s', (text, fallback, expected) => {
    expect(detectTextDirection(text, fallback)).toBe(expected);
  });
});
