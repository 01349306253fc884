import { describe, expect, it } from 'vitest';
import type { ReviewPacketHunkDto } from '../api';
import { countFileDiff, formatCount, hunkSegments, splitPath, textLines } from './diff';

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

// The program sends a file's change as its whole old and new text; the lines
// that were kept show as context, never as removed and added again.
describe('hunkSegments', () => {
  const opening = ['Sehr geehrte Damen und Herren,', '', 'anbei die Unterlagen.'];
  const closing = 'Mit freundlichen Grüßen';
  const added = ['Die Frist endet am 30. Juni.', 'Bitte bestätigen Sie den Eingang.', 'Der Termin bleibt bestehen.'];
  const text = (lines: string[]) => `${lines.join('\n')}\n`;
  it.each([
    [
      'three lines added to a letter',
      text([...opening, closing]),
      text([...opening, ...added, closing]),
      [
        { kind: 'same', lines: opening },
        { kind: 'add', lines: added },
        { kind: 'same', lines: [closing] },
      ],
    ],
    [
      'one line changed',
      'a\nb\nc\n',
      'a\nB\nc\n',
      [{ kind: 'same', lines: ['a'] }, { kind: 'del', lines: ['b'] }, { kind: 'add', lines: ['B'] }, { kind: 'same', lines: ['c'] }],
    ],
    [
      'long kept runs left out beyond three lines of context',
      text(['1', '2', '3', '4', '5', 'x', '6', '7', '8', '9', '10', '11', '12', '13', 'y', '14', '15', '16', '17']),
      text(['1', '2', '3', '4', '5', 'X', '6', '7', '8', '9', '10', '11', '12', '13', 'y', '14', '15', '16', '17']),
      [
        { kind: 'skipped', count: 2 },
        { kind: 'same', lines: ['3', '4', '5'] },
        { kind: 'del', lines: ['x'] },
        { kind: 'add', lines: ['X'] },
        { kind: 'same', lines: ['6', '7', '8'] },
        { kind: 'skipped', count: 10 },
      ],
    ],
    [
      'a run between two changes just over twice the context',
      'a\n1\n2\n3\n4\n5\n6\n7\nb\n',
      'A\n1\n2\n3\n4\n5\n6\n7\nB\n',
      [
        { kind: 'del', lines: ['a'] },
        { kind: 'add', lines: ['A'] },
        { kind: 'same', lines: ['1', '2', '3'] },
        { kind: 'skipped', count: 1 },
        { kind: 'same', lines: ['5', '6', '7'] },
        { kind: 'del', lines: ['b'] },
        { kind: 'add', lines: ['B'] },
      ],
    ],
    ['a new file', '', 'a\nb\n', [{ kind: 'add', lines: ['a', 'b'] }]],
    ['a removed file', 'a\r\nb\r\n', '', [{ kind: 'del', lines: ['a', 'b'] }]],
    ['line endings alone are no change', 'a\r\nb\r\n', 'a\nb\n', [{ kind: 'same', lines: ['a', 'b'] }]],
  ])('%s', (_name, oldText, newText, segments) => {
    expect(hunkSegments(oldText, newText)).toEqual(segments);
  });

  it('shows the two sides whole where they differ in too many lines to compare', () => {
    const [before, after] = [Array.from({ length: 300 }, (_, i) => `old ${i}`), Array.from({ length: 300 }, (_, i) => `new ${i}`)];
    expect(hunkSegments(text(before), text(after))).toEqual([
      { kind: 'del', lines: before },
      { kind: 'add', lines: after },
    ]);
  });
});
