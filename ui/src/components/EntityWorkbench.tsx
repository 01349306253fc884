import type { ReviewPacketSummaryDto, WorkerRunDto } from '../api';
import { contextFigures } from '../logic/contextTab';
import { counted } from '../logic/counts';
import { statusText } from '../logic/ids';
import { packetName, packetTitle } from '../logic/packets';
import { chatRuns, runStateText, shownRuns, workspaceSessions } from '../logic/sessions';
import { usePage, usePageState, usePageValue, useSelectedWorkspace } from '../page/context';
import type { EntityTab } from '../page/state';
import { Chat } from './Chat';
import { ReviewTab } from './ReviewTab';
import { TableTab } from './TableTab';
import { TeamTab } from './TeamTab';
import { useTabList } from './useTabList';

const entityTabs: [EntityTab, string][] = [
  ['overview', 'Overview'],
  ['vault', 'Vault'],
  ['review', 'Review'],
  ['tasks', 'Tasks'],
  ['timeline', 'Timeline'],
  ['context', 'Context'],
  ['team', 'Team'],
  ['table', 'Table'],
];

/** What an activity item is about: the matter's packet it names, by its name, or the matter's activity. */
function activityPlace(packetId: string | null, packets: ReviewPacketSummaryDto[]): string {
  const packet = packets.find((p) => p.packetId === packetId);
  if (packet !== undefined) return packetTitle(packet, packets);
  return packetId === null ? 'activity' : 'review packet';
}

function Overview({ runs }: { runs: WorkerRunDto[] }) {
  const state = usePageState('packets', 'team');
  const w = useSelectedWorkspace();
  const packets = state.packets.list.filter((p) => p.workspaceId === w?.workspaceId);
  const waiting = packets.filter((p) => p.status === 'ready_for_review' || p.status === 'needs_review').length;
  const active = runs.filter((r) => r.active).length;
  const completed = runs.filter((r) => r.state === 'completed').length;
  if (!w) return null;
  return (
    <div className="cards">
      <section className="card">
        <h3>
          Next actions <span className="muted">{waiting + active} open</span>
        </h3>
        <dl className="facts">
          <dt>Review waiting packets</dt>
          <dd>{waiting}</dd>
          <dt>Active runs</dt>
          <dd>{active}</dd>
          <dt>Completed runs</dt>
          <dd>{completed}</dd>
        </dl>
      </section>
      <section className="card">
        <h3>
          Workspace <span className="muted">{w.state}</span>
        </h3>
        <dl className="facts">
          <dt>Name</dt>
          <dd>{w.displayName}</dd>
          <dt>Storage</dt>
          <dd>Local managed copy</dd>
          <dt>Path</dt>
          <dd className="mono">{w.managedPath}</dd>
        </dl>
      </section>
      <section className="card">
        <h3>
          Review <span className="muted">{counted(packets.length, 'packet')}</span>
        </h3>
        {packets.length === 0 && <p className="muted">No review packets.</p>}
        <ul>
          {packets.slice(0, 3).map((p) => (
            <li key={p.packetId}>
              {packetTitle(p, packets)} <span className="muted">{statusText(p.status)}</span>
            </li>
          ))}
        </ul>
      </section>
      <section className="card" data-testid="recently-new">
        <h3>
          Recently new <span className="muted">{counted(state.team.activity.length, 'event')}</span>
        </h3>
        {state.team.activity.length === 0 && <p className="muted">No recent activity.</p>}
        <ul>
          {state.team.activity.slice(0, 4).map((a) => (
            <li key={a.auditEventId}>
              {a.summary} <span className="muted">{activityPlace(a.packetId, packets)}</span>
            </li>
          ))}
        </ul>
      </section>
    </div>
  );
}

function Vault() {
  const state = usePageState('packets');
  const w = useSelectedWorkspace();
  const packets = state.packets.list.filter((p) => p.workspaceId === w?.workspaceId);
  const refs = packets.flatMap((p) => p.fileDiffs.map((d) => ({ path: d.path, label: packetTitle(p, packets) }))).slice(0, 10);
  if (!w) return null;
  return (
    <div className="cards">
      <section className="card">
        <h3>
          Vault refs <span className="muted">Read-only index</span>
        </h3>
        <dl className="facts">
          <dt>Workspace copy</dt>
          <dd className="mono">{w.managedPath}</dd>
          <dt>Document refs</dt>
          <dd>{refs.length}</dd>
          <dt>Access</dt>
          <dd>Existing workspace access</dd>
        </dl>
      </section>
      <section className="card">
        <h3>
          Recent file refs <span className="muted">Metadata</span>
        </h3>
        {refs.length === 0 && <p className="muted">No file refs in review packets.</p>}
        <ul>
          {refs.map((r, i) => (
            <li key={i}>
              <span className="mono">{r.path}</span> <span className="muted">{r.label}</span>
            </li>
          ))}
        </ul>
      </section>
    </div>
  );
}

/** A card listing the runs shown, then the workspace's packets. */
function RunsAndPackets({ runs, title, count, empty, packetPrefix, withActivity = false }: { runs: WorkerRunDto[]; title: string; count: (n: number) => string; empty: string; packetPrefix: string; withActivity?: boolean }) {
  const { team } = usePage();
  const state = usePageState('packets', 'team');
  const w = useSelectedWorkspace();
  const packets = state.packets.list.filter((p) => p.workspaceId === w?.workspaceId);
  const activity = withActivity ? state.team.activity : [];
  const n = activity.length + runs.length + packets.length;
  return (
    <section className="card" data-testid={withActivity ? 'timeline' : undefined}>
      <h3>
        {title} <span className="muted">{count(n)}</span>
        {withActivity && (
          <button type="button" onClick={() => void team.refresh('activity')}>
            Refresh
          </button>
        )}
      </h3>
      {n === 0 && <p className="muted">{empty}</p>}
      <ul>
        {activity.map((a) => (
          <li key={a.auditEventId} data-testid="timeline-activity">
            {a.summary} <span className="muted">{activityPlace(a.packetId, packets)}</span>
          </li>
        ))}
        {runs.map((r) => (
          <li key={r.runId}>
            {r.title} <span className="muted">{runStateText(r.state)}</span>
          </li>
        ))}
        {packets.map((p) => (
          <li key={p.packetId}>
            {`${packetPrefix}${packetPrefix === '' ? packetTitle(p, packets) : packetName(p, packets)}`} <span className="muted">{statusText(p.status)}</span>
          </li>
        ))}
      </ul>
    </section>
  );
}

function Meter({ label, percent }: { label: string; percent: number }) {
  return (
    <div className="meter-bar" role="meter" aria-label={label} aria-valuemin={0} aria-valuemax={100} aria-valuenow={percent}>
      <span style={{ width: `${Math.min(100, percent)}%` }} />
    </div>
  );
}

function ContextTab({ runs }: { runs: WorkerRunDto[] }) {
  const state = usePageState('composer', 'packets');
  const w = useSelectedWorkspace();
  const packets = state.packets.list.filter((p) => p.workspaceId === w?.workspaceId);
  const f = contextFigures(runs, packets, state.composer, state.composer.attached);
  return (
    <div className="context-tab" data-testid="context-tab">
      <header className="row">
        <h3>Context and budget</h3>
        <span className="pill">Metadata only</span>
      </header>
      <p className="muted">Read-only route and context-pack metadata. Raw prompts, document text, and memory text are not shown here.</p>
      <dl className="facts">
        <dt>Mode / model / effort</dt>
        <dd>{f.modeModelEffort}</dd>
        <dt>Route</dt>
        <dd className="mono">{f.route}</dd>
        <dt>Context window</dt>
        <dd>
          {f.contextText}
          <Meter label="Context window" percent={f.contextPercent} />
        </dd>
        <dt>Budget</dt>
        <dd>
          {f.budgetText}
          <Meter label="Budget" percent={f.budgetPercent} />
        </dd>
      </dl>
      <div className="cards">
        {f.cards.map((c) => (
          <section key={c.title} className="card">
            <h3>
              {c.title} <span className="muted">{counted(c.rows.length, 'ref')}</span>
            </h3>
            {c.rows.length === 0 && <p className="muted">No entries.</p>}
            <ul>
              {c.rows.map((r) => (
                <li key={r.id}>
                  <span className="mono">{r.id}</span> {r.title} <span className="muted">{r.detail}</span>
                </li>
              ))}
            </ul>
          </section>
        ))}
      </div>
    </div>
  );
}

export function EntityWorkbench() {
  const { frame } = usePage();
  const viewTabs = useTabList();
  const state = usePageState('entityTab', 'packets', 'runs');
  const pendingNewSession = usePageValue((s) => s.composer.pendingNewSession);
  const selectedWorkspace = useSelectedWorkspace();
  if (selectedWorkspace === null) return null;
  const id = selectedWorkspace.workspaceId;
  const runs = shownRuns(state.runs.list, id, state.runs.activeSessionId);
  const sessions = workspaceSessions(state.runs.list, state.packets.list, id);
  const chat = chatRuns(state.runs.list, sessions, id, state.runs.activeSessionId, pendingNewSession);
  const packets = state.packets.list.filter((p) => p.workspaceId === id);
  return (
    <section className="entity">
      <header className="view-head">
        <div>
          {/* Cut to one line in a low window, so whole in its title. */}
          <h2 title={selectedWorkspace.displayName}>{selectedWorkspace.displayName}</h2>
          <span className="muted" title="Neutral workspace surface">
            Neutral workspace surface
          </span>
        </div>
        <div className="row">
          <span className="pill">Local</span>
          <span className="pill">Review gated</span>
        </div>
      </header>
      <div className="tabs" role="tablist" aria-label="Workspace views" {...viewTabs}>
        {entityTabs.map(([id, label]) => (
          <button key={id} type="button" role="tab" aria-selected={state.entityTab === id} onClick={() => frame.setEntityTab(id)}>
            {label}
          </button>
        ))}
      </div>
      {state.entityTab === 'overview' && (
        <>
          <Overview runs={runs} />
          <Chat runs={chat} packets={packets} session={state.runs.activeSessionId} />
        </>
      )}
      {state.entityTab === 'vault' && <Vault />}
      {state.entityTab === 'review' && <ReviewTab />}
      {state.entityTab === 'tasks' && (
        <RunsAndPackets runs={runs} title="Tasks" count={(n) => `${n} tracked`} empty="No tasks yet." packetPrefix="Review " />
      )}
      {state.entityTab === 'timeline' && (
        <RunsAndPackets runs={runs} title="Timeline" count={(n) => counted(n, 'event')} empty="No timeline events yet." packetPrefix="" withActivity />
      )}
      {state.entityTab === 'context' && <ContextTab runs={runs} />}
      {state.entityTab === 'team' && <TeamTab />}
      {state.entityTab === 'table' && <TableTab />}
    </section>
  );
}
