import { linkNewsOf } from '../bridge/link';

/**
 * The one text a failure notice shows: an internal command error shows its
 * message, any other command error its kind, followed by the message when
 * the program sent one (a bare kind such as "conflict" explains nothing),
 * anything else its message or string form.
 */
export function errorText(error: unknown): string {
  if (typeof error === 'string') return linkFaultText(error) ?? error;
  if (error instanceof Error) return error.message;
  if (typeof error === 'object' && error !== null && 'kind' in error && typeof error.kind === 'string') {
    const message = 'message' in error && typeof error.message === 'string' && error.message.trim() !== '' ? error.message : null;
    if (message === null) return error.kind;
    return error.kind === 'internal' ? message : `${error.kind}: ${message}`;
  }
  return String(error);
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
