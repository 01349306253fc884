import { describe, expect, it } from 'vitest';
import { tokenFromHash } from './token';

describe('tokenFromHash', () => {
  it.each([
    ['#token=abc123', 'abc123'],
    ['token=abc123', 'abc123'],
    ['#token=a%2Bb', 'a+b'],
    ['#x=1&token=t0&y=2', 't0'],
    ['#token=', null],
    ['#', null],
    ['', null],
    ['#/library', null],
  ])('%j → %j', (hash, expected) => {
    expect(tokenFromHash(hash)).toBe(expected);
  });
});
