import type { ReviewPacketSummaryDto, WorkerRunDto } from '../api';
import { packetName } from '../logic/packets';
import { counted } from '../logic/counts';
import { closeoutTexts, rosterDuration, runLabel, runStartText, runStateText } from '../logic/sessions';
import { runEventCounts } from '../logic/transcript';
import { usePage, usePageState } from '../page/context';

/** The packet a run staged, by its name among the matter's packets once they list it. */
function reviewPacketLine(packetId: string, packets: ReviewPacketSummaryDto[]): string {
  const packet = packets.find((p) => p.packetId === packetId);
  return packet === undefined ? 'A review packet was staged' : `Staged ${packetName(packet, packets)} for review`;
}

/** How many events the run had, and, of a long run whose middle the program left out, how many the card holds. */
function eventCountText(run: WorkerRunDto): string {
  const { total, shown } = runEventCounts(run);
  const all = counted(total, 'metadata event');
  return total === shown ? all : `${all}, ${shown} shown`;
}

/** Each run as a small card of its own lines, so the inspector's narrow width never pushes a field off the pane. */
export function RunRoster({ runs }: { runs: WorkerRunDto[] }) {
  const { runs: act } = usePage();
  const state = usePageState('busy', 'packets');
  const packets = state.packets.list.filter((p) => p.workspaceId === runs[0]?.workspaceId);
  if (runs.length === 0) return <p className="muted">No local runs are active for this workspace.</p>;
  const now = Date.now();
  return (
    <ul className="roster" data-testid="run-roster">
      {runs.map((r) => {
        const cost = r.closeout?.costMicroUsd ?? null;
        const started = runStartText(r.startedAtMs, now);
        return (
          <li key={r.runId} className="roster-run">
            <div className="roster-head">
              <span className={`dot state-${r.state}`} aria-hidden="true" />
              <span className="roster-name">
                <strong title={r.runId}>{r.title}</strong>
                <span className="pill">{runStateText(r.state)}</span>
              </span>
              {/* Each run's Stop is named for its run, as the roster lists several, by what the card shows of it. */}
              <button type="button" aria-label={`Stop ${runLabel(r, now)}`} disabled={!r.active || state.busy.run} onClick={() => act.stop(r.runId)}>
                Stop
              </button>
            </div>
            {started !== null && <span className="muted">{`Started ${started}`}</span>}
            {/* The program's ids, for whoever reports a fault; a listener is told the run by its title and start. */}
            <span className="muted mono" aria-hidden="true">{`${r.threadId} · ${r.runId}`}</span>
            <span className="muted">{`${r.harnessId} · ${r.modelId} · ${r.runMode} · ${r.effort}`}</span>
            <span className="muted">{`${eventCountText(r)} · ${r.eventChannel}`}</span>
            {r.closeout && (
              <div className="closeout">
                {closeoutTexts(r.closeout.summary, r.closeout.resultText).map((text, i) => (
                  <p key={i}>{text}</p>
                ))}
                <ul className="closeout-facts muted">
                  <li>{rosterDuration(r.closeout.durationMs)}</li>
                  {cost !== null && cost !== '' && <li>{`${cost} micro USD`}</li>}
                  {r.closeout.reviewPacketId && <li>{reviewPacketLine(r.closeout.reviewPacketId, packets)}</li>}
                </ul>
              </div>
            )}
          </li>
        );
      })}
    </ul>
  );
}
