import { packetNumberLabel, statusText } from '../logic/ids';
import { runStateText } from '../logic/sessions';
import { usePage } from '../page/context';
import type { EntityTab } from '../page/context';
import { ReviewTab } from './ReviewTab';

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

function Overview() {
  const { state, selectedWorkspace: w } = usePage();
  const packets = state.packets.filter((p) => p.workspaceId === w?.workspaceId);
  const runs = state.runs.filter((r) => r.workspaceId === w?.workspaceId);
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
          Review <span className="muted">{packets.length} packets</span>
        </h3>
        {packets.length === 0 && <p className="muted">No review packets.</p>}
        <ul>
          {packets.slice(0, 3).map((p) => (
            <li key={p.packetId}>
              {packetNumberLabel(p.packetId)} <span className="muted">{statusText(p.status)}</span>
            </li>
          ))}
        </ul>
      </section>
    </div>
  );
}

function Vault() {
  const { state, selectedWorkspace: w } = usePage();
  const packets = state.packets.filter((p) => p.workspaceId === w?.workspaceId);
  const refs = packets.flatMap((p) => p.fileDiffs.map((d) => ({ path: d.path, label: packetNumberLabel(p.packetId) }))).slice(0, 10);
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

function Tasks() {
  const { state, selectedWorkspace: w } = usePage();
  const packets = state.packets.filter((p) => p.workspaceId === w?.workspaceId);
  const runs = state.runs.filter((r) => r.workspaceId === w?.workspaceId);
  return (
    <section className="card">
      <h3>
        Tasks <span className="muted">{runs.length + packets.length} tracked</span>
      </h3>
      {runs.length + packets.length === 0 && <p className="muted">No tasks yet.</p>}
      <ul>
        {runs.map((r) => (
          <li key={r.runId}>
            {r.title} <span className="muted">{runStateText(r.state)}</span>
          </li>
        ))}
        {packets.map((p) => (
          <li key={p.packetId}>
            {`Review ${packetNumberLabel(p.packetId)}`} <span className="muted">{statusText(p.status)}</span>
          </li>
        ))}
      </ul>
    </section>
  );
}

export function EntityWorkbench() {
  const { state, actions, selectedWorkspace } = usePage();
  if (selectedWorkspace === null) return null;
  return (
    <section className="entity">
      <header className="view-head">
        <div>
          <h2>{selectedWorkspace.displayName}</h2>
          <span className="muted">Neutral workspace surface</span>
        </div>
        <div className="row">
          <span className="pill">Local</span>
          <span className="pill">Review gated</span>
        </div>
      </header>
      <div className="tabs" role="tablist" aria-label="Workspace views">
        {entityTabs.map(([id, label]) => (
          <button key={id} type="button" role="tab" aria-selected={state.entityTab === id} onClick={() => actions.setEntityTab(id)}>
            {label}
          </button>
        ))}
      </div>
      {state.entityTab === 'overview' && <Overview />}
      {state.entityTab === 'vault' && <Vault />}
      {state.entityTab === 'review' && <ReviewTab />}
      {state.entityTab === 'tasks' && <Tasks />}
    </section>
  );
}
