import { useState } from 'react';
import type { WorkspaceDto } from '../api';
import { counted } from '../logic/counts';
import { libraryView, whereKept } from '../logic/library';
import { libraryRuntimeLabel } from '../logic/runtime';
import { usePage, usePageState } from '../page/context';
import { Pill } from './Pill';
import { FoldersWithoutRows } from './FoldersWithoutRows';

/**
 * A workspace's row. Its button is named by what it shows, in the order
 * shown: the matter, where its client files are kept and its state, in
 * words, so a screen reader lists the rows by the names a person gave them
 * and a voice control hears the words on the button. The managed copy's
 * path stands beside the button, not inside it: the row shows where the copy
 * lies, but the store's folders and the workspace's id are no part of the
 * row's name, which is spoken at every move through the list.
 */
function WorkspaceRow({ workspace, children, onOpen }: { workspace: WorkspaceDto; children?: React.ReactNode; onOpen?: () => void }) {
  const body = (
    <>
      <span className="ws-name">{workspace.displayName}</span>
      <span className="ws-kept muted">{whereKept(workspace)}</span>
      <Pill tone={workspace.state}>{workspace.state}</Pill>
    </>
  );
  return (
    <li className="ws-row" data-testid="workspace-row">
      {onOpen ? (
        <button type="button" className="ws-open" onClick={onOpen}>
          {body}
        </button>
      ) : (
        <div className="ws-open">{body}</div>
      )}
      <span className="ws-path muted mono" title={workspace.managedPath}>
        {workspace.managedPath}
      </span>
      {children}
    </li>
  );
}

export function Library() {
  const { frame, dialogs, workspaces } = usePage();
  const state = usePageState('busy', 'runtime', 'workspaces');
  const [query, setQuery] = useState('');
  const view = libraryView(state.workspaces.list, query);
  const busy = state.busy.lifecycle !== null;
  const anyArchived = state.workspaces.list.some((w) => w.state === 'archived');
  const loading = state.runtime === 'loading';

  let message: React.ReactNode = null;
  if (loading && state.workspaces.list.length === 0) message = <p className="muted">Loading workspaces.</p>;
  else if (state.workspaces.list.length === 0)
    message = (
      <div className="first-run">
        <h3>Create your first project</h3>
        <p className="muted">
          Open a local folder to start a managed workspace. Work stays on this device by default with zero retention.
        </p>
        <button type="button" className="primary" onClick={dialogs.openCreateProject}>
          Create project
        </button>
      </div>
    );
  else if (view.filtered.length === 0) message = <p className="muted">No workspaces match this search.</p>;
  else if (view.active.length === 0) message = <p className="muted">No active workspaces match this search.</p>;

  return (
    <section className="library" data-testid="library">
      <header className="view-head">
        <div>
          <p className="eyebrow">Workspace Library</p>
          <h1>Workspaces</h1>
        </div>
        <div className="row">
          <Pill tone={state.runtime}>{libraryRuntimeLabel(state.runtime)}</Pill>
          <button
            type="button"
            disabled={busy || !anyArchived}
            title={anyArchived ? 'Recover an archived workspace' : 'No recoverable workspaces are available'}
            onClick={() =>
              frame.notify({
                tone: 'info',
                title: 'Recover a workspace',
                detail: 'Open an archived workspace from the Archived section below and choose Recover.',
              })
            }
          >
            Recover
          </button>
          <button type="button" onClick={() => void workspaces.reload()}>
            Refresh
          </button>
          <button type="button" className="primary" onClick={dialogs.openCreateProject}>
            New project
          </button>
        </div>
      </header>

      <label className="search">
        <span className="sr-only">Search</span>
        <input type="search" aria-label="Search" placeholder="Search workspaces" value={query} onChange={(e) => setQuery(e.target.value)} />
      </label>

      <div className="counts">
        <span>{counted(state.workspaces.list.length, 'workspace')}</span>
        <span>{view.active.length} active shown</span>
        <span>{view.archived.length} recoverable shown</span>
        <span>Zero-retention default</span>
        <span>Local account</span>
      </div>

      <FoldersWithoutRows />

      <section className="card" aria-label="Recent workspaces">
        <header className="card-head">
          <h2>Recent workspaces</h2>
          <span className="muted">{view.active.length} active</span>
        </header>
        {message}
        <ul className="ws-list">
          {view.active.map((w) => (
            <WorkspaceRow
              key={w.workspaceId}
              workspace={w}
              onOpen={() => workspaces.open(w.workspaceId)}
            />
          ))}
        </ul>
      </section>

      <section className="card" aria-label="Archived">
        <header className="card-head">
          <h2>Archived</h2>
          <span className="muted">{view.archived.length} recoverable</span>
        </header>
        {view.archived.length === 0 && <p className="muted">No archived workspaces are available to recover.</p>}
        <ul className="ws-list">
          {view.archived.map((w) => (
            <WorkspaceRow key={w.workspaceId} workspace={w}>
              <div className="row">
                <button type="button" disabled={busy} onClick={() => void workspaces.lifecycle('recover', w)}>
                  {state.busy.lifecycle === 'recover' ? 'Recovering' : 'Recover'}
                </button>
                <button type="button" className="danger" disabled={busy} onClick={() => dialogs.askDelete(w)}>
                  Delete…
                </button>
              </div>
            </WorkspaceRow>
          ))}
        </ul>
      </section>
    </section>
  );
}
