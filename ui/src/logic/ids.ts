/**
 * The id a quick start gives its workspace: the name folded to lower-case
 * letters and digits joined by hyphens, or a time-stamped id when nothing
 * of the name survives (the backend accepts only such identifiers).
 */
export function quickStartWorkspaceId(name: string, nowMs: number): string {
  const slug = name
    .trim()
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '');
  return slug === '' ? `workspace-${nowMs}` : slug;
}

/** "#" and the trailing number of a packet id, or the id itself when it has none. */
export function packetNumberLabel(packetId: string): string {
  const m = /(?:^|[-_#])(\d+)$/.exec(packetId);
  return m ? `#${m[1]}` : packetId;
}

/** A status text for reading: "ready_for_review" becomes "ready for review". */
export function statusText(status: string): string {
  return status.replace(/_/g, ' ');
}

// What the program refuses in a quick start's folder name. Its refusal is the
// bare kind "forbidden", which names no character, so the page says which one.
const REFUSED_NAME_CHARACTERS = '/\\"*:<>?|';

// The program keeps a name of at most this many bytes of UTF-8, as it does an id.
const MAX_NAME_BYTES = 200;

const isControl = (code: number) => code < 0x20 || (code >= 0x7f && code <= 0x9f);

/** A character as a message names it: in quotes, or as its code point when it has no glyph. */
function shownCharacter(c: string): string {
  const code = c.codePointAt(0) ?? 0;
  return isControl(code) ? `U+${code.toString(16).toUpperCase().padStart(4, '0')}` : `"${c}"`;
}

/**
 * Why the program refuses `name` as a project's folder name, or null when
 * it takes it: the name must fit in 200 bytes of UTF-8, and the trimmed name
 * must not be empty, "." or "..", nor hold a slash, a backslash, a control
 * character or any of " * : < > ? |.
 */
export function refusedNameReason(name: string): string | null {
  if (new TextEncoder().encode(name).length > MAX_NAME_BYTES) {
    return `a project name can be at most ${MAX_NAME_BYTES} bytes long (a letter with an accent takes two)`;
  }
  const trimmed = name.trim();
  if (trimmed === '') return 'a project name cannot be empty';
  if (trimmed === '.' || trimmed === '..') return `a project name cannot be "${trimmed}"`;
  const refused = [...trimmed].find((c) => isControl(c.codePointAt(0) ?? 0) || REFUSED_NAME_CHARACTERS.includes(c));
  return refused === undefined ? null : `${shownCharacter(refused)} is not allowed in a project name`;
}

/** A field of the create-project dialog that a refusal can be about. */
export type QuickStartField = 'name' | 'location';

/**
 * The field a refused quick start is about, by the refusal's kind, so the
 * dialog can take the person there: a name the program refuses, or one whose
 * folder is taken, is the name's; a location that is no folder is the
 * location's. Null where the refusal names neither.
 */
export function refusedQuickStartField(kind: string | null, name: string): QuickStartField | null {
  if (kind === 'forbidden') return refusedNameReason(name) === null ? null : 'name';
  if (kind === 'conflict') return 'name';
  if (kind === 'notFound') return 'location';
  return null;
}
