import { describe, expect, it } from 'vitest';
import { hashPassword, matchTotp, totpCode, totpStep, verifyPassword } from './secrets';

describe('passwords', () => {
  it('stores a salted scrypt hash that verifies only the same password', () => {
    const a = hashPassword('correct horse');
    const b = hashPassword('correct horse');
    expect(a).toMatch(/^scrypt\$16384\$8\$1\$/);
    expect(a).not.toContain('correct horse');
    expect(a).not.toBe(b);
    expect(verifyPassword('correct horse', a)).toBe(true);
    expect(verifyPassword('correct horsE', a)).toBe(false);
    expect(verifyPassword('correct horse', 'plain-text')).toBe(false);
  });
});

describe('one-time codes', () => {
  // RFC 6238 appendix B (SHA-1 secret "12345678901234567890"), last six digits.
  const RFC_SECRET = 'GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ';
  it.each([
    [59, '287082'],
    [1111111109, '081804'],
    [1234567890, '005924'],
    [2000000000, '279037'],
  ])('at %i s the code is %s', (seconds, code) => {
    expect(totpCode(RFC_SECRET, totpStep(seconds * 1000))).toBe(code);
  });

  it('accepts one step either side, nothing further, and each step once', () => {
    const now = 1_700_000_015_000;
    const step = totpStep(now);
    const at = (s: number) => totpCode(RFC_SECRET, s);
    expect(matchTotp(RFC_SECRET, at(step - 1), now, null)).toBe(step - 1);
    expect(matchTotp(RFC_SECRET, at(step + 1), now, null)).toBe(step + 1);
    expect(matchTotp(RFC_SECRET, at(step - 2), now, null)).toBeNull();
    expect(matchTotp(RFC_SECRET, at(step + 2), now, null)).toBeNull();
    // Once a step is used, it and every earlier one are refused.
    expect(matchTotp(RFC_SECRET, at(step), now, step)).toBeNull();
    expect(matchTotp(RFC_SECRET, at(step - 1), now, step)).toBeNull();
    expect(matchTotp(RFC_SECRET, at(step + 1), now, step)).toBe(step + 1);
    expect(matchTotp(RFC_SECRET, '12345', now, null)).toBeNull();
    expect(matchTotp(RFC_SECRET, 'abcdef', now, null)).toBeNull();
  });
});
