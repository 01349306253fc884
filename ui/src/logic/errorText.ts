/**
 * The one text a failure notice shows: an internal command error shows its
 * message, any other command error its kind, anything else its message or
 * string form.
 */
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  if (typeof error === 'object' && error !== null && 'kind' in error && typeof error.kind === 'string') {
    if (error.kind === 'internal' && 'message' in error && typeof error.message === 'string') return error.message;
    return error.kind;
  }
  return String(error);
}
