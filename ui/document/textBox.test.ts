import { describe, expect, it } from 'vitest';
import { detectTextDirection } from './textBox';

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
