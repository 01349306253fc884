import { describe, expect, it } from 'vitest';
import type { WorkspaceDto } from '../api';
import { libraryView, whereKept } from './library';

const ws = (displayName: string, state: string, managedPath: string): WorkspaceDto => ({
  workspaceId: displayName.toLowerCase(),
  displayName,
  state,
  managedPath,
  initialCheckpointId: 'c',
  sourceMode: 'copy-in',
});

const all = [ws('Akte Meyer', 'active', '/data/meyer'), ws('Old Matter', 'archived', '/data/old')];

describe('library search', () => {
  it.each([
    ['', ['Akte Meyer'], ['Old Matter']],
    ['AKTE', ['Akte Meyer'], []],
    ['archived', [], ['Old Matter']],
    ['/data/', ['Akte Meyer'], ['Old Matter']],
    ['nothing', [], []],
  ])('%j', (query, active, archived) => {
    const view = libraryView(all, query);
    expect(view.active.map((w) => w.displayName)).toEqual(active);
    expect(view.archived.map((w) => w.displayName)).toEqual(archived);
  });
});

describe('where a row says its client files are', () => {
  it.each([
    ['copy-in', 'Client files kept as a safe copy on this device'],
    ['reference-in-place', 'Client files used where they are'],
  ] as const)('%s', (sourceMode, words) => {
    expect(whereKept({ sourceMode })).toBe(words);
  });
});
