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
