import type { ReviewPacketSummaryDto } from '../api';
import { usePageState, usePageValue } from '../page/context';
import { statusText } from '../logic/ids';
import { counted } from '../logic/counts';
import { packetContent, sourceWords } from '../logic/packets';
import { Conflicts, Gate, Hunk, PacketContentView, PacketControls, usePacketName } from './PacketParts';

export function ReviewTab() {
  const state = usePageState('packets', 'workspaces');
  const packets = state.packets.list.filter((p) => p.workspaceId === state.workspaces.selectedId);
  return (
    <section className="review-tab" data-testid="review-tab">
      <header className="card-head">
        <div>
          <h2>Review packets</h2>
          <p className="muted">Changed files, checks, and conflicts are reviewed before apply.</p>
        </div>
        <span className="pill">Apply gated</span>
      </header>
      {packets.length === 0 && <p className="muted">No review packets are waiting.</p>}
      {packets.map((p) => (
        <PacketCard key={p.packetId} packet={p} />
      ))}
    </section>
  );
}

/**
 * One packet of the Review tab: named by its number among the matter's
 * packets, where it came from and on which matter, and its state, in words;
 * the program's ids stand beside them for whoever reports a fault, and a
 * listener is not read them.
 */
function PacketCard({ packet: p }: { packet: ReviewPacketSummaryDto }) {
  const name = usePacketName(p);
  const matter = usePageValue((s) => s.workspaces.list.find((w) => w.workspaceId === p.workspaceId)?.displayName ?? null);
  return (
    <article className="packet card" data-testid="packet">
      <header className="card-head">
        <div>
          {/* Where the focus goes after an action on the packet: its heading, named by the packet and its new state. */}
          <h3 tabIndex={-1} data-packet-head={p.packetId} aria-label={`Review ${name}, ${statusText(p.status)}`}>
            {`${name.charAt(0).toUpperCase()}${name.slice(1)}`}
          </h3>
          <span className="muted">{matter === null ? sourceWords(p.sourceKind) : `${sourceWords(p.sourceKind)} · ${matter}`}</span>
          <span className="muted mono packet-id" aria-hidden="true">
            {p.packetId}
          </span>
        </div>
        <span className="pill">{statusText(p.status)}</span>
      </header>
      <div className="packet-body">
        <section className="packet-files">
          <h4>
            Changed files <span className="muted">{counted(p.fileDiffs.length, 'file')}</span>
          </h4>
          <PacketContentView packet={p} />
          {packetContent(p).kind === 'files' &&
            p.fileDiffs.map((d) => (
              <details key={d.path} open>
                <summary className="mono" aria-label={`${d.path} in ${name}`}>
                  {d.path}
                </summary>
                {d.hunks.map((h, i) => (
                  <Hunk key={i} hunk={h} prefixed={false} of={`${d.path} in ${name}`} />
                ))}
              </details>
            ))}
        </section>
        <div className="packet-gates">
          <Gate packet={p} level={4} />
          <Conflicts packet={p} level={4} />
          <PacketControls packet={p} level={4} />
        </div>
      </div>
    </article>
  );
}
