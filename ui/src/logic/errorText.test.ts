import { describe, expect, it } from 'vitest';
import { errorText } from './errorText';

describe('errorText', () => {
  it.each([
    // The bridge's own faults say what happened to the program, and what brings it back.
    ['bridge HTTP 401', 'tavrins was started again and no longer accepts this page. Open the new address it gave at its start.'],
    [
      'bridge unreachable: Failed to fetch',
      'tavrins is not running (bridge unreachable: Failed to fetch); start it again.',
    ],
    ['bridge HTTP 503', 'bridge HTTP 503'],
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
