import { describe, expect, it } from 'vitest';
import { errorText } from './errorText';
import type { Refused } from './errorText';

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

// A refusal that leaves the person stuck says what to do next after the kind
// and the words the program sent, which stay as they were.
describe('errorText with what the refused action knows', () => {
  const quickStart: Refused = { next: { conflict: 'choose another name', notFound: 'choose an existing folder' } };
  const restore: Refused = { next: { internal: 'nothing was restored' }, points: { 'cp-1': 'the first recovery point' } };
  const lost = 'versioning error: versioning io error: No such file or directory: workspace-store/workspaces/w1/.tavrins/versioning/checkpoints';
  it.each([
    ['a bare kind', { kind: 'conflict' }, quickStart, 'conflict: choose another name'],
    ['a kind with its words', { kind: 'notFound', message: 'no such folder: /x' }, quickStart, 'notFound: no such folder: /x. Choose an existing folder'],
    ['a kind the action has nothing for', { kind: 'forbidden' }, quickStart, 'forbidden'],
    ['no command error', 'bridge HTTP 503', quickStart, 'bridge HTTP 503'],
    [
      'an unreadable record of a named point',
      { kind: 'internal', message: `${lost}/cp-1/manifest.json` },
      restore,
      `${lost}/cp-1/manifest.json. The record of the first recovery point is missing or damaged, so the workspace cannot go back to it. Nothing was restored`,
    ],
    [
      'an unreadable record of another point',
      { kind: 'internal', message: `${lost}/cp-7/manifest.json` },
      {},
      `${lost}/cp-7/manifest.json. The record of the recovery point "cp-7" is missing or damaged, so the workspace cannot go back to it`,
    ],
    ['another internal error', { kind: 'internal', message: 'store poisoned' }, restore, 'store poisoned. Nothing was restored'],
  ])('%s', (_, error, refused, expected) => {
    expect(errorText(error, refused)).toBe(expected);
  });
});
