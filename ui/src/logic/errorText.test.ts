import { describe, expect, it } from 'vitest';
import { errorText } from './errorText';

describe('errorText', () => {
  it.each([
    ['bridge HTTP 401', 'bridge HTTP 401'],
    [{ kind: 'internal', message: 'store poisoned' }, 'store poisoned'],
    [{ kind: 'internal' }, 'internal'],
    [{ kind: 'notFound' }, 'notFound'],
    [{ kind: 'conflict', message: 'package p is already installed' }, 'conflict: package p is already installed'],
    [{ kind: 'gateBlocked', message: '  ' }, 'gateBlocked'],
    [new Error('boom'), 'boom'],
    [42, '42'],
  ])('%j → %j', (error, expected) => {
    expect(errorText(error)).toBe(expected);
  });
});
