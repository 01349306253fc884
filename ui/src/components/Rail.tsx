import { useRef, useState } from 'react';
import { railRuntimeLabel } from '../logic/runtime';
import { workspaceSessions } from '../logic/sessions';
import { usePage } from '../page/context';
import type { EntityTab } from '../page/context';
import { DragRegion, Pill, useDismiss } from './common';
import { PaneResizer, usePaneWidth, useResizeEnabled } from './PaneResizer';

interface NavProps {
  canBack: boolean;
  canForward: boolean;
}

function HistoryButtons({ canBack, canForward }: NavProps) {
  const { actions } = usePage();
  return (
    <>
      <button type="button" className="icon" aria-label="Back" title="Back" disabled={!canBack} onClick={actions.goBack}>
        ‹
      </button>
      <button type="button" className="icon" aria-label="Forward" title="Forward" disabled={!canForward} onClick={actions.goForward}>
        ›
      </button>
    </>
  );
}

function ToggleButton() {
  const { state, actions } = usePage();
  return (
    <button
      type="button"
      className="icon"
      aria-label="Toggle sidebar"
      title="Toggle sidebar ⌘B"
      onClick={() => actions.setRailCollapsed(!state.railCollapsed)}
    >
      ☰
    </button>
  );
}

function AccountMenu() {
  const { state, actions } = usePage();
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  useDismiss(open, box, () => setOpen(false));
  const { label, email, avatar } = state.account;
  return (
    <div className="account" ref={box}>
      <button type="button" className="account-button" aria-haspopup="menu" onClick={() => setOpen((o) => !o)}>
        {avatar ? <img className="avatar" src={avatar} alt="" /> : <span className="avatar">{label.charAt(0).toUpperCase() || '?'}</span>}
        <span>{label}</span>
      </button>
      {open && (
        <div className="menu" role="menu">
          <div className="menu-identity">
            <strong>{label}</strong>
            {email && <span className="muted">{email}</span>}
          </div>
          <button type="button" role="menuitem" onClick={() => (setOpen(false), actions.openSettings('General'))}>
            Settings
          </button>
          <button type="button" role="menuitem" onClick={() => (setOpen(false), actions.logOut())}>
            Log out
          </button>
        </div>
      )}
    </div>
  );
}

function NavItems() {
  const { state, actions } = usePage();
  const tab = (t: EntityTab) => () => actions.openWorkbench(t);
  const items: { label: string; hint?: string; on: () => void; active?: boolean }[] = [
    { label: 'Create', hint: '⌘N', on: () => actions.openNewTask(null) },
    { label: 'Workspaces', on: () => actions.navigate('library'), active: state.route === 'library' },
    { label: 'Threads', on: tab('overview'), active: state.route === 'workbench' },
    { label: 'Harnesses', on: () => actions.openSettings('Harnesses') },
    { label: 'Review', on: tab('review') },
    { label: 'Artifacts', on: tab('vault') },
    { label: 'Activity', on: tab('timeline') },
    { label: 'Diagnostics', on: () => actions.openSettings('Privacy') },
    { label: 'Customize', on: () => actions.navigate('customize'), active: state.route === 'customize' },
    { label: 'Settings', on: () => actions.openSettings('General') },
  ];
  return (
    <nav className="rail-nav">
      {items.map((item) => (
        <button
          key={item.label}
          type="button"
          className={item.active ? 'nav-item active' : 'nav-item'}
          aria-current={item.active ? 'page' : undefined}
          onClick={item.on}
        >
          <span>{item.label}</span>
          {item.hint && <kbd>{item.hint}</kbd>}
        </button>
      ))}
    </nav>
  );
}

function AddProjectMenu() {
  const { actions } = usePage();
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  useDismiss(open, box, () => setOpen(false));
  const choose = () => {
    setOpen(false);
    actions.openCreateProject();
  };
  return (
    <div className="menu-anchor" ref={box}>
      <button type="button" className="icon" aria-label="Add project" aria-haspopup="menu" onClick={() => setOpen((o) => !o)}>
        +
      </button>
      {open && (
        <div className="menu" role="menu">
          <button type="button" role="menuitem" onClick={choose}>
            Open project
          </button>
          <button type="button" role="menuitem" disabled title="Unavailable in this build">
            Connect source
          </button>
          <button type="button" role="menuitem" onClick={choose}>
            Quick start
          </button>
        </div>
      )}
    </div>
  );
}

function Projects() {
  const { state, actions } = usePage();
  const [folded, setFolded] = useState<Record<string, boolean>>({});
  return (
    <section className="rail-projects" aria-label="Projects">
      <header className="rail-section-head">
        <span>Projects</span>
        <AddProjectMenu />
      </header>
      {state.workspaces.map((w) => {
        const selected = w.workspaceId === state.selectedWorkspaceId;
        const unfolded = selected && !folded[w.workspaceId];
        const sessions = unfolded ? workspaceSessions(state.runs, state.packets, w.workspaceId) : [];
        return (
          <div key={w.workspaceId} className={selected ? 'project selected' : 'project'}>
            <div className="project-row">
              <button
                type="button"
                className="icon"
                aria-label={unfolded ? 'Fold project' : 'Unfold project'}
                onClick={() =>
                  selected
                    ? setFolded((f) => ({ ...f, [w.workspaceId]: !f[w.workspaceId] }))
                    : actions.selectWorkspace(w.workspaceId)
                }
              >
                {unfolded ? '▾' : '▸'}
              </button>
              <button type="button" className="project-name" onClick={() => actions.selectWorkspace(w.workspaceId)}>
                {w.displayName}
              </button>
              <button type="button" className="icon" aria-label="Workspace settings" title="Workspace settings" onClick={() => actions.openSettings('General')}>
                ⚙
              </button>
              <button type="button" className="icon" aria-label="New workspace" title="New workspace ⌘N" onClick={() => actions.openNewTask(w.workspaceId)}>
                +
              </button>
            </div>
            {unfolded && (
              <div className="sessions">
                {sessions.length === 0 && <p className="muted small">No workspaces yet</p>}
                {sessions.map((s) => (
                  <button
                    key={s.id}
                    type="button"
                    className={s.id === state.activeSessionId ? 'session active' : 'session'}
                    title={s.detail}
                    onClick={() => actions.selectSession(s.id)}
                  >
                    <span>{s.title}</span>
                    {s.changeCount !== null && s.changeCount > 0 && (
                      <span className="adds" title={s.changeStat ?? undefined}>
                        +{s.changeCount}
                      </span>
                    )}
                  </button>
                ))}
              </div>
            )}
          </div>
        );
      })}
    </section>
  );
}

export function Rail(props: NavProps) {
  const { state, actions } = usePage();
  const [width, setWidth] = usePaneWidth('rail');
  const resizable = useResizeEnabled() && state.route === 'workbench';
  if (state.railCollapsed) {
    return (
      <div className="rail-floating">
        <ToggleButton />
        <HistoryButtons {...props} />
      </div>
    );
  }
  return (
    <aside className="rail" aria-label="Sidebar" style={resizable ? { width } : undefined}>
      <div className="rail-top">
        <ToggleButton />
        <DragRegion className="drag-space" />
        <HistoryButtons {...props} />
      </div>
      <AccountMenu />
      <NavItems />
      <Projects />
      <footer className="rail-foot">
        <Pill tone={state.runtime}>{railRuntimeLabel(state.runtime)}</Pill>
        <button type="button" className="icon" aria-label="Settings" title="Settings" onClick={() => actions.openSettings('General')}>
          ⚙
        </button>
      </footer>
      {resizable && <PaneResizer pane="rail" width={width} onWidth={setWidth} />}
    </aside>
  );
}
