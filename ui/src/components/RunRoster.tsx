import type { WorkerRunDto } from '../api';
import { rosterDuration, runStateText } from '../logic/sessions';
import { usePage, usePageState } from '../page/context';

export function RunRoster({ runs }: { runs: WorkerRunDto[] }) {
  const { runs: act } = usePage();
  const state = usePageState('busy');
  if (runs.length === 0) return <p className="muted">No local runs are active for this workspace.</p>;
  return (
    <ul className="roster" data-testid="run-roster">
      {runs.map((r) => (
        <li key={r.runId} className="roster-run">
          <div className="row">
            <span className={`dot state-${r.state}`} aria-hidden="true" />
            <strong title={r.runId}>{r.title}</strong>
            <span className="pill">{runStateText(r.state)}</span>
          </div>
          <span className="muted mono">{`${r.threadId} · ${r.runId}`}</span>
          <span className="muted">{`${r.harnessId} · ${r.modelId} · ${r.runMode} · ${r.effort}`}</span>
          <span className="muted">{`${r.events.length} metadata events · ${r.eventChannel}`}</span>
          {r.closeout && (
            <div className="closeout">
              <p>{r.closeout.summary}</p>
              {r.closeout.resultText && <p>{r.closeout.resultText}</p>}
              <span className="muted">{rosterDuration(r.closeout.durationMs)}</span>
              {r.closeout.costMicroUsd && <span className="muted">{`${r.closeout.costMicroUsd} micro USD`}</span>}
              {r.closeout.reviewPacketId && <span className="muted">{`Review packet ${r.closeout.reviewPacketId}`}</span>}
            </div>
          )}
          <button type="button" disabled={!r.active || state.busy.run} onClick={() => act.stop(r.runId)}>
            Stop
          </button>
        </li>
      ))}
    </ul>
  );
}
