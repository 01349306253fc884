import type { ReviewPacketFileDiffDto, ReviewPacketHunkDto } from '../api';

export type DiffStatus = 'added' | 'modified' | 'deleted';

export interface DiffCounts {
  additions: number;
  deletions: number;
  status: DiffStatus;
}

/** The lines of a text; a final line break does not open another line. */
export function textLines(text: string): string[] {
  if (text === '') return [];
  const lines = text.split(/\r?\n/);
  if (lines[lines.length - 1] === '') lines.pop();
  return lines;
}

/**
 * Lines of `from` left over once each line of `against` has cancelled one
 * equal line. Counting by multiset keeps a repeated line visible: adding a
 * second copy of an existing line is still one addition.
 */
function leftoverLines(from: string[], against: string[]): number {
  const pool = new Map<string, number>();
  for (const line of against) pool.set(line, (pool.get(line) ?? 0) + 1);
  let left = 0;
  for (const line of from) {
    const n = pool.get(line) ?? 0;
    if (n > 0) pool.set(line, n - 1);
    else left += 1;
  }
  return left;
}

function hasOld(h: ReviewPacketHunkDto): boolean {
  return h.oldExists || h.oldText !== '';
}

function hasNew(h: ReviewPacketHunkDto): boolean {
  return h.newExists || h.newText !== '';
}

export function countFileDiff(diff: ReviewPacketFileDiffDto): DiffCounts {
  let additions = 0;
  let deletions = 0;
  for (const h of diff.hunks) {
    const oldLines = textLines(h.oldText);
    const newLines = textLines(h.newText);
    additions += leftoverLines(newLines, oldLines);
    deletions += leftoverLines(oldLines, newLines);
  }
  const anyOld = diff.hunks.some(hasOld);
  const anyNew = diff.hunks.some(hasNew);
  const status: DiffStatus = !anyOld ? 'added' : !anyNew ? 'deleted' : 'modified';
  return { additions, deletions, status };
}

/** A count for a badge: thousands with one decimal from 1000, whole thousands from 10,000. */
export function formatCount(n: number): string {
  if (n < 1000) return String(n);
  if (n < 10_000) return `${(n / 1000).toFixed(1)}k`;
  return `${Math.round(n / 1000)}k`;
}

/** The folder part (with its final slash) and the name of a path. */
export function splitPath(path: string): { folder: string; name: string } {
  const cut = path.lastIndexOf('/');
  return cut < 0 ? { folder: '', name: path } : { folder: path.slice(0, cut + 1), name: path.slice(cut + 1) };
}
