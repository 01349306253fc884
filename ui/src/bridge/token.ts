/**
 * The serve front door hands the page its token in the URL fragment
 * ("#token=…"), so it never reaches any server in a Referer or request line.
 * Returns null when the fragment carries no token.
 */
export function tokenFromHash(hash: string): string | null {
  const fragment = hash.startsWith('#') ? hash.slice(1) : hash;
  const token = new URLSearchParams(fragment).get('token');
  return token === null || token === '' ? null : token;
}
