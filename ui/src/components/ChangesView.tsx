import { useState } from 'react';
import { statusText } from '../logic/ids';
import { changeCount, focusPacket, packetName, packetTitle } from '../logic/packets';
import { counted } from '../logic/counts';
import { usePageState } from '../page/context';
import { FileChangeSummary } from './FileChange';
import { Conflicts, Gate, Hunk, PacketContentView, PacketControls } from './PacketParts';

export function ChangesView() {
  const state = usePageState('packets', 'workspaces');
  const packets = state.packets.list.filter((p) => p.workspaceId === state.workspaces.selectedId);
  const packet = focusPacket(packets, state.packets.selectedId);
  const [selectedPath, setSelectedPath] = useState<string | null>(null);
  const name = packet === null ? '' : packetName(packet, packets);
  if (packet === null) {
    return (
      <section className="changes-view empty" data-testid="changes-view">
        <p>No review packets are waiting.</p>
        <p className="muted">Changed files and review gates appear here when a packet is ready.</p>
      </section>
    );
  }
  // The first file stands in whenever the chosen one is gone.
  const file = packet.fileDiffs.find((d) => d.path === selectedPath) ?? packet.fileDiffs[0] ?? null;
  return (
    <section className="changes-view" data-testid="changes-view">
      <header className="view-head">
        <div>
          {/* Where the focus goes after an action on the packet: its heading, named by the packet and its new state. */}
          <h2 tabIndex={-1} data-packet-head={packet.packetId} aria-label={`Changes of ${name}, ${statusText(packet.status)}`}>
            Changes
          </h2>
          <span className="muted">{`${packetTitle(packet, packets)} · ${statusText(packet.status)}`}</span>
        </div>
        <div className="row muted">
          <span>{counted(packet.fileDiffs.length, 'file')}</span>
          <span>{counted(changeCount(packet), 'change')}</span>
          <span>{counted(packet.checks.length, 'check')}</span>
        </div>
      </header>
      <div className="changes-body">
        <div className="changes-files">
          <ul className="file-list">
            {packet.fileDiffs.map((d) => (
              <li key={d.path}>
                <button
                  type="button"
                  className={d.path === file?.path ? 'file-change active' : 'file-change'}
                  onClick={() => setSelectedPath(d.path)}
                >
                  <FileChangeSummary diff={d} />
                </button>
              </li>
            ))}
          </ul>
          <PacketContentView packet={packet} />
          {file && (
            <div className="hunks" aria-label={`Hunks of ${file.path}`}>
              {file.hunks.map((h, i) => (
                <Hunk key={i} hunk={h} prefixed of={`${file.path} in ${name}`} />
              ))}
            </div>
          )}
        </div>
        <div className="packet-gates">
          <Gate packet={packet} level={3} />
          <Conflicts packet={packet} level={3} />
          <PacketControls packet={packet} level={3} />
        </div>
      </div>
    </section>
  );
}
