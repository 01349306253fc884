import { diffArrays } from 'diff';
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

/** A run of a hunk's lines as shown: kept, removed, added, or kept lines left out between changes. */
export type DiffSegment = { kind: 'same' | 'del' | 'add'; lines: string[] } | { kind: 'skipped'; count: number };

/** How many kept lines stand beside a change; longer runs of them are left out between. */
export const CONTEXT_LINES = 3;

// Beyond this many removed and added lines a line-by-line comparison costs
// more than it tells: the two sides are shown whole, as the program sent them.
const MAX_EDIT_LENGTH = 400;

/**
 * A hunk's old and new text compared line by line, in the order a reader
 * meets them. The program sends a file's change as one hunk of its whole old
 * and new text, so only a comparison tells the lines that changed from those
 * that were kept: kept lines beside a change are shown as context, and a run
 * of more than `context` of them on either side is left out, counted.
 */
export function hunkSegments(oldText: string, newText: string, context = CONTEXT_LINES): DiffSegment[] {
  const [before, after] = [textLines(oldText), textLines(newText)];
  const changes = diffArrays(before, after, { maxEditLength: MAX_EDIT_LENGTH });
  if (changes === undefined) {
    return [
      ...(before.length > 0 ? [{ kind: 'del' as const, lines: before }] : []),
      ...(after.length > 0 ? [{ kind: 'add' as const, lines: after }] : []),
    ];
  }
  const runs = changes.filter((c) => c.value.length > 0);
  if (runs.every((c) => !c.added && !c.removed)) return runs.map((c) => ({ kind: 'same', lines: c.value }));
  return runs.flatMap((c, i): DiffSegment[] => {
    if (c.added) return [{ kind: 'add', lines: c.value }];
    if (c.removed) return [{ kind: 'del', lines: c.value }];
    const [first, last] = [i === 0, i === runs.length - 1];
    const head = first ? [] : c.value.slice(0, context);
    const tail = last ? [] : c.value.slice(Math.max(c.value.length - context, head.length));
    const left = c.value.length - head.length - tail.length;
    return [
      ...(head.length > 0 ? [{ kind: 'same' as const, lines: head }] : []),
      ...(left > 0 ? [{ kind: 'skipped' as const, count: left }] : []),
      ...(tail.length > 0 ? [{ kind: 'same' as const, lines: tail }] : []),
    ];
  });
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
