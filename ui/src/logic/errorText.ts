import { linkNewsOf } from '../bridge/link';

/**
 * What the person can do after a refusal, by the kind the program sent:
 * words of the action that was refused, since "conflict" alone says neither
 * what stands in the way nor how to get past it.
 */
export type NextSteps = Readonly<Partial<Record<string, string>>>;

/** What a caller knows of the refused action, to say beside the program's words. */
export interface Refused {
  /** What to do next, by kind. */
  readonly next?: NextSteps;
  /** The recovery points the action concerns, by checkpoint id, in words ("the first recovery point"). */
  readonly points?: Readonly<Record<string, string>>;
}

/**
 * The one text a failure notice shows: an internal command error shows its
 * message, any other command error its kind, followed by the message when
 * the program sent one (a bare kind such as "conflict" explains nothing),
 * anything else its message or string form. The kind and the program's
 * words stay as they were sent; what to do next, where the caller knows it
 * for that kind, follows them, and so does which recovery point an
 * unreadable record belongs to.
 */
export function errorText(error: unknown, { next = {}, points = {} }: Refused = {}): string {
  const told = programText(error);
  const kind = errorKind(error);
  const unreadable = kind === 'internal' ? unreadablePoint(told, points) : null;
  const step = kind === null ? undefined : next[kind];
  const said = unreadable === null ? told : `${told}. ${unreadable}`;
  if (step === undefined) return said;
  // A bare kind reads on into its next step; a sentence of the program's ends before it.
  return said === kind ? `${kind}: ${step}` : `${said}. ${step.charAt(0).toUpperCase()}${step.slice(1)}`;
}

function programText(error: unknown): string {
  if (typeof error === 'string') return linkFaultText(error) ?? error;
  if (error instanceof Error) return error.message;
  if (typeof error === 'object' && error !== null && 'kind' in error && typeof error.kind === 'string') {
    const message = 'message' in error && typeof error.message === 'string' && error.message.trim() !== '' ? error.message : null;
    if (message === null) return error.kind;
    return error.kind === 'internal' ? message : `${error.kind}: ${message}`;
  }
  return String(error);
}

// A file of a save point's record, as a file-system failure names it, from
// the data folder on: ".../versioning/checkpoints/<id>/manifest.json".
const POINT_RECORD = /\/checkpoints\/([^/\s]+)\/[^/\s]+$/;

/**
 * Which recovery point a failure to read its record is about, in words: the
 * store names only the file, and a person cannot tell from a path which of
 * their save points can no longer be gone back to. Null for any other text.
 */
function unreadablePoint(text: string, points: Readonly<Record<string, string>>): string | null {
  if (!text.includes('versioning io error: ')) return null;
  const id = POINT_RECORD.exec(text)?.[1];
  if (id === undefined) return null;
  return `The record of ${points[id] ?? `the recovery point "${id}"`} is missing or damaged, so the workspace cannot go back to it`;
}

/**
 * The bridge's own faults in the words of the person at the page: no
 * program answers, or one answers that was started again and refuses this
 * page's token; null for any other text.
 */
function linkFaultText(text: string): string | null {
  switch (linkNewsOf(text)) {
    case 'unreachable':
      return `tavrins is not running (${text}); start it again.`;
    case 'refused':
      return 'tavrins was started again and no longer accepts this page. Open the new address it gave at its start.';
    default:
      return null;
  }
}

/** The kind of a command error; null for any other failure. */
export function errorKind(error: unknown): string | null {
  return typeof error === 'object' && error !== null && 'kind' in error && typeof error.kind === 'string' ? error.kind : null;
}

/** Whether `error` is a command error of `kind`. */
export function isErrorKind(error: unknown, kind: string): boolean {
  return errorKind(error) === kind;
}
