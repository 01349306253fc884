import { describe, expect, it } from 'vitest';
import type { ReviewPacketHunkDto } from '../api';
import { countFileDiff, formatCount, splitPath, textLines } from './diff';

function hunk(oldText: string, newText: string, oldExists = oldText !== '', newExists = newText !== ''): ReviewPacketHunkDto {
  const oldLen = textLines(oldText).length;
  const newLen = textLines(newText).length;
  return { oldStart: 1, oldLen, newStart: 1, newLen, oldExists, newExists, oldText, newText };
}

describe('countFileDiff', () => {
  it.each([
    ['new file', [hunk('', 'a\nb\n')], { additions: 2, deletions: 0, status: 'added' }],
    ['removed file', [hunk('a\nb\nc', '')], { additions: 0, deletions: 3, status: 'deleted' }],
    ['one line changed', [hunk('a\nb\nc\n', 'a\nB\nc\n')], { additions: 1, deletions: 1, status: 'modified' }],
    // A duplicate of an existing line is an addition even though the line occurs in the old text.
    ['repeated line added', [hunk('a\nb\n', 'a\na\nb\n')], { additions: 1, deletions: 0, status: 'modified' }],
    ['repeated line removed', [hunk('x\nx\nx\n', 'x\n')], { additions: 0, deletions: 2, status: 'modified' }],
    ['CRLF and LF compare equal', [hunk('a\r\nb\r\n', 'a\nb\nc\n')], { additions: 1, deletions: 0, status: 'modified' }],
    ['summed over hunks', [hunk('a\n', 'b\n'), hunk('c\n', 'c\nd\n')], { additions: 2, deletions: 1, status: 'modified' }],
    ['empty old file that exists', [hunk('', 'z\n', true, true)], { additions: 1, deletions: 0, status: 'modified' }],
  ])('%s', (_name, hunks, expected) => {
    expect(countFileDiff({ path: 'f.txt', groupIds: [], hunks })).toEqual(expected);
  });
});

describe('formatCount', () => {
  it.each([
    [0, '0'],
    [999, '999'],
    [1000, '1.0k'],
    [1500, '1.5k'],
    [9949, '9.9k'],
    [10_000, '10k'],
    [12_400, '12k'],
    [12_600, '13k'],
  ])('%d → %s', (n, text) => {
    expect(formatCount(n)).toBe(text);
  });

  it('splits folder and name', () => {
    expect(splitPath('docs/notes/a.md')).toEqual({ folder: 'docs/notes/', name: 'a.md' });
    expect(splitPath('README.md')).toEqual({ folder: '', name: 'README.md' });
  });
});
