import { describe, expect, it } from 'vitest';
import { counted, forCount } from './counts';

describe('a count with its noun', () => {
  it.each([
    [0, 'file', undefined, '0 files'],
    [1, 'file', undefined, '1 file'],
    [1, 'workspace', undefined, '1 workspace'],
    [2, 'review section', undefined, '2 review sections'],
    [1250, 'event', undefined, '1250 events'],
    [1, 'entry', 'entries', '1 entry'],
    [3, 'entry', 'entries', '3 entries'],
  ])('%i %s', (count, noun, plural, text) => {
    expect(counted(count, noun, plural)).toBe(text);
  });
});

describe('a word that agrees with a count', () => {
  it.each([
    [0, 'were'],
    [1, 'was'],
    [2, 'were'],
  ])('%i: %s', (count, word) => {
    expect(forCount(count, 'was', 'were')).toBe(word);
  });
});
