import { describe, expect, it } from 'vitest';
import { isPlaceholderAddress } from './serviceAddress';

describe('isPlaceholderAddress', () => {
  it.each([
    ['https://app.quillo.example', true],
    ['https://capture.quillo.example/', true],
    ['https://APP.Quillo.Example.:8443/x', true],
    ['http://example', true],
    ['https://sign.example.com', true],
    ['https://example.org', true],
    ['https://nowhere.invalid', true],
    ['http://127.0.0.1:8787', false],
    ['http://localhost:8788', false],
    ['https://app.quillo.io', false],
    ['https://example.company.com', false],
    ['https://myexample.com', false],
    ['https://quillo.examples.net', false],
    ['not an address', false],
    ['', false],
  ])('%j → %j', (address, expected) => {
    expect(isPlaceholderAddress(address)).toBe(expected);
  });
});
