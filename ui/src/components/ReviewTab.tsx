import { usePageState } from '../page/context';
import { statusText } from '../logic/ids';
import { counted } from '../logic/counts';
import { packetContent } from '../logic/packets';
import { Conflicts, Gate, Hunk, PacketContentView, PacketControls } from './PacketParts';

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
        <article key={p.packetId} className="packet card" data-testid="packet">
          <header className="card-head">
            <div>
              {/* Where the focus goes after an action on the packet: its heading, named by its id and its new state. */}
              <h3 className="mono" tabIndex={-1} data-packet-head={p.packetId} aria-label={`Review packet ${p.packetId}, ${statusText(p.status)}`}>
                {p.packetId}
              </h3>
              <span className="muted">{`${p.sourceKind} · ${p.workspaceId}`}</span>
            </div>
            <span className="pill">{p.status}</span>
          </header>
          <div className="packet-body">
            <section className="packet-files">
              <h4>
                Changed files <span className="muted">{counted(p.fileDiffs.length, 'file')}</span>
              </h4>
              <PacketContentView packet={p} />
              {packetContent(p).kind === 'files' && p.fileDiffs.map((d) => (
                <details key={d.path} open>
                  <summary className="mono" aria-label={`${d.path} in ${p.packetId}`}>
                    {d.path}
                  </summary>
                  {d.hunks.map((h, i) => (
                    <Hunk key={i} hunk={h} prefixed={false} of={`${d.path} in ${p.packetId}`} />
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
      ))}
    </section>
  );
}
