import type { ReviewPacketFileDiffDto } from '../api';
import { countFileDiff, formatCount, splitPath } from '../logic/diff';

/** One changed file: folder, name, added and removed lines and its status mark. */
export function FileChangeSummary({ diff }: { diff: ReviewPacketFileDiffDto }) {
  const c = countFileDiff(diff);
  const { folder, name } = splitPath(diff.path);
  return (
    <>
      <span className="muted">{folder}</span>
      <span>{name}</span>
      <span className="adds">+{formatCount(c.additions)}</span>
      <span className="dels">-{formatCount(c.deletions)}</span>
      <span className={`status status-${c.status}`}>{c.status}</span>
    </>
  );
}
