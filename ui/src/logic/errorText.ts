/**
 * The one text a failure notice shows: an internal command error shows its
 * message, any other command error its kind, followed by the message when
 * the program sent one (a bare kind such as "conflict" explains nothing),
 * anything else its message or string form.
 */
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  if (typeof error === 'object' && error !== null && 'kind' in error && typeof error.kind === 'string') {
    const message = 'message' in error && typeof error.message === 'string' && error.message.trim() !== '' ? error.message : null;
    if (message === null) return error.kind;
    return error.kind === 'internal' ? message : `${error.kind}: ${message}`;
  }
  return String(error);
}

/** The kind of a command error; null for any other failure. */
export function errorKind(error: unknown): string | null {
  return typeof error === 'object' && error !== null && 'kind' in error && typeof error.kind === 'string' ? error.kind : null;
}

/** Whether `error` is a command error of `kind`. */
export function isErrorKind(error: unknown, kind: string): boolean {
  return errorKind(error) === kind;
}
