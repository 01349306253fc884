/**
 * Key hints and the name of the program that shows files, in the words of
 * the platform the page runs on. The page's keys answer to Cmd on a Mac and
 * to Ctrl everywhere else, so a hint must name the key the user really has.
 */
export type Platform = 'mac' | 'other';

/** The platform the page runs on, from what the browser says about itself. */
export function detectPlatform(nav: { platform?: string; userAgent?: string } | undefined): Platform {
  const said = `${nav?.platform ?? ''} ${nav?.userAgent ?? ''}`;
  return /Mac|iPhone|iPad/.test(said) ? 'mac' : 'other';
}

/**
 * A chord is written with "Mod" for the command key ("Mod+Shift+C"). Chords
 * that another page-wide key already owns off the Mac have no hint there:
 * Ctrl+O toggles the tool rows, so a Ctrl+O hint would promise the wrong thing.
 */
const TAKEN_OFF_MAC = new Set(['Mod+O']);

const MAC_SIGNS: Record<string, string> = { Mod: '⌘', Alt: '⌥', Shift: '⇧' };

/** The hint of a chord on `platform`, or null where the platform has no such key. */
export function keyHint(chord: string, platform: Platform): string | null {
  const parts = chord.split('+');
  if (platform === 'mac') {
    // The Mac writes modifiers as signs run together, and a named key after a blank ("⌘ Enter").
    return parts.map((p, i) => MAC_SIGNS[p] ?? (p.length > 1 && i > 0 ? ` ${p}` : p)).join('');
  }
  if (TAKEN_OFF_MAC.has(chord)) return null;
  return parts.map((p) => (p === 'Mod' ? 'Ctrl' : p)).join('+');
}

/** What reveals a path, inside a sentence: "Finder" on a Mac, the desktop's file manager elsewhere. */
export function fileManagerName(platform: Platform): string {
  return platform === 'mac' ? 'Finder' : 'file manager';
}

/** The same as a label of its own, as the "Open in" menu lists it. */
export function fileManagerLabel(platform: Platform): string {
  return platform === 'mac' ? 'Finder' : 'File manager';
}

export const PLATFORM: Platform = detectPlatform(typeof navigator === 'undefined' ? undefined : navigator);

/** The hint of a chord on this page's platform; the empty text where it has none. */
export function shownKey(chord: string): string {
  return keyHint(chord, PLATFORM) ?? '';
}

export const FILE_MANAGER = fileManagerName(PLATFORM);
