import { describe, expect, it } from 'vitest';
import { foldersWithoutRowsText } from './foldersWithoutRows';

describe('the words on folders without a record', () => {
  it.each([
    [0, null],
    [1, '1 matter folder was found without a record'],
    [2, '2 matter folders were found without a record'],
    [12, '12 matter folders were found without a record'],
  ])('%i folders: %s', (count, title) => {
    expect(foldersWithoutRowsText(count)?.title ?? null).toBe(title);
  });

  it('speaks of one folder, or of several, in the sentence too', () => {
    expect(foldersWithoutRowsText(1)?.detail).toBe(
      'The workspace store has no record of this folder, so the library cannot list it. It was left on disk as it is:',
    );
    expect(foldersWithoutRowsText(3)?.detail).toBe(
      'The workspace store has no record of these folders, so the library cannot list them. They were left on disk as they are:',
    );
  });
});
