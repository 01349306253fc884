/**
 * What one call, or the event stream, told about the program behind the
 * bridge. The page keeps no program of its own: once a program has answered
 * it, a call that cannot reach one means the program stopped, and a refused
 * token means a program was started again with a new one (each start makes
 * its own token).
 */
export type LinkNews =
  /** The program answered the call, with a result or with a command error. */
  | 'answered'
  /** No program answers at the page's address. */
  | 'unreachable'
  /** A program answers, but not to this page's token. */
  | 'refused'
  /** The event stream broke; whether the program is gone, a call will tell. */
  | 'streamLost'
  /** The event stream opened again (after a loss, or in the tab that took it over): events may have been missed. */
  | 'streamBack'
  /** The address now carries another token, which the bridge has taken. */
  | 'newToken';

export type LinkListener = (news: LinkNews) => void;

const UNREACHABLE_PREFIX = 'bridge unreachable:';
const REFUSED_TEXT = 'bridge HTTP 401';

/** The text of a call that reached no program; `detail` is the browser's reason. */
export function unreachableText(detail: string): string {
  return `${UNREACHABLE_PREFIX} ${detail}`;
}

/** What a call's rejection says about the program: a command's own error comes from a program that answered. */
export function linkNewsOf(rejection: unknown): LinkNews {
  if (typeof rejection !== 'string') return 'answered';
  if (rejection.startsWith(UNREACHABLE_PREFIX)) return 'unreachable';
  if (rejection === REFUSED_TEXT) return 'refused';
  return 'answered';
}

/** Whether a failure is the bridge's own, from no program or a refused token, rather than a command's. */
export function isLinkFault(error: unknown): boolean {
  const news = linkNewsOf(error);
  return news === 'unreachable' || news === 'refused';
}
