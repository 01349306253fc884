import { describe, expect, it } from 'vitest';
import { counted } from './counts';

describe('a count with its noun', () => {
  it.each([
    [0, 'file', '0 files'],
    [1, 'file', '1 file'],
    [1, 'change', '1 change'],
    [2, 'change', '2 changes'],
    [1250, 'event', '1250 events'],
  ])('%i %s', (count, noun, text) => {
    expect(counted(count, noun)).toBe(text);
  });
});
