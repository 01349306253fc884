import { describe, expect, it } from 'vitest';
import { fileBadge, isBinaryPath, lastSegment, normalisePath, treeName } from './files';

describe('file paths', () => {
  it.each([
    ['  docs\\notes\\a.md ', 'docs/notes/a.md'],
    ['src/app.ts', 'src/app.ts'],
  ])('normalises %j', (raw, path) => {
    expect(normalisePath(raw)).toBe(path);
  });

  it.each([
    ['C:\\Users\\anna\\Akten\\', 'Akten'],
    ['/home/anna/projects', 'projects'],
    ['', ''],
  ])('takes the last segment of %j', (raw, segment) => {
    expect(lastSegment(raw)).toBe(segment);
  });

  it.each([
    ['docs/notes/a.md', 'a.md'],
    ['Akte\\Brief.txt', 'Akte\\Brief.txt'],
    ['Akte/Brief.txt ', 'Brief.txt '],
    ['', ''],
  ])('names the tree path %j by %j', (path, name) => {
    expect(treeName(path)).toBe(name);
  });

  it.each([
    ['logo.PNG', true],
    ['docs/scan.pdf', true],
    ['icons/app.icns', true],
    ['notes.md', false],
    ['png', false],
    ['archive.zip.txt', false],
  ])('%j is binary: %j', (path, binary) => {
    expect(isBinaryPath(path)).toBe(binary);
  });

  it('picks badges by name before extension', () => {
    expect(fileBadge('package.json')).toBe('npm');
    expect(fileBadge('tsconfig.json')).toBe('{}');
    expect(fileBadge('unknown.xyz')).toBe('·');
  });
});
