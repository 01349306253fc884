import { describe, expect, it } from 'vitest';
import { detectPlatform, fileManagerLabel, fileManagerName, keyHint } from './platform';

describe('key hints', () => {
  it.each([
    ['Mod+N', '⌘N', 'Ctrl+N'],
    ['Mod+L', '⌘L', 'Ctrl+L'],
    ['Mod+B', '⌘B', 'Ctrl+B'],
    ['Alt+T', '⌥T', 'Alt+T'],
    ['Mod+Enter', '⌘ Enter', 'Ctrl+Enter'],
    ['Mod+Shift+C', '⌘⇧C', 'Ctrl+Shift+C'],
    // Ctrl+O toggles the tool rows, so the Mac's ⌘O has no Ctrl hint.
    ['Mod+O', '⌘O', null],
  ])('%s reads %j on a Mac and %j elsewhere', (chord, mac, other) => {
    expect(keyHint(chord, 'mac')).toBe(mac);
    expect(keyHint(chord, 'other')).toBe(other);
  });
});

describe('the platform', () => {
  it.each([
    [{ platform: 'Linux x86_64', userAgent: 'Mozilla/5.0 (X11; Linux x86_64) Chrome/120' }, 'other'],
    [{ platform: 'MacIntel', userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)' }, 'mac'],
    [{ platform: '', userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605' }, 'mac'],
    [{ platform: 'Win32', userAgent: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64)' }, 'other'],
    [undefined, 'other'],
  ] as const)('%j is %s', (nav, platform) => {
    expect(detectPlatform(nav)).toBe(platform);
  });

  it('names the file manager in its words', () => {
    expect([fileManagerName('mac'), fileManagerLabel('mac')]).toEqual(['Finder', 'Finder']);
    expect([fileManagerName('other'), fileManagerLabel('other')]).toEqual(['file manager', 'File manager']);
  });
});
