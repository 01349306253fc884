import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { canGoBack, canGoForward } from '../logic/history';
import { railRuntimeLabel } from '../logic/runtime';
import { workspaceSessions } from '../logic/sessions';
import { usePage, usePageState } from '../page/context';
import type { EntityTab } from '../page/state';
import { DragRegion } from './DragRegion';
import { Drawer } from './Drawer';
import { Pill } from './Pill';
import { SCROLLS_WITH_ITS_CONTROLS } from './scrollStops';
import { menuItemProps, useMenu } from './useMenu';
import { Icon } from './Icon';
import { PaneResizer, useFoldedPanes, usePaneWidth, useResizeEnabled } from './PaneResizer';
import { shownKey } from '../logic/platform';

function HistoryButtons() {
  const { frame } = usePage();
  const state = usePageState('history');
  return (
    <>
      <button type="button" className="icon" aria-label="Back" title="Back" disabled={!canGoBack(state.history)} onClick={frame.goBack}>
        <Icon name="back" />
      </button>
      <button type="button" className="icon" aria-label="Forward" title="Forward" disabled={!canGoForward(state.history)} onClick={frame.goForward}>
        <Icon name="forward" />
      </button>
    </>
  );
}

function ToggleButton() {
  const { frame } = usePage();
  return (
    <button
      type="button"
      className="icon"
      aria-label="Toggle sidebar"
      title={`Toggle sidebar ${shownKey('Mod+B')}`}
      data-opens="rail"
      onClick={frame.toggleRail}
    >
      <Icon name="menu" />
    </button>
  );
}

function AccountMenu() {
  const { frame } = usePage();
  const state = usePageState('account');
  const menu = useMenu();
  const { label, email, avatar } = state.account;
  return (
    <div className="account" ref={menu.anchor} {...menu.anchorProps}>
      <button type="button" className="account-button" {...menu.buttonProps}>
        {avatar ? <img className="avatar" src={avatar} alt="" /> : <span className="avatar">{label.charAt(0).toUpperCase() || '?'}</span>}
        <span>{label}</span>
      </button>
      {menu.open && (
        <div className="menu" role="menu" aria-label={label} {...menu.menuProps}>
          <div className="menu-identity">
            <strong>{label}</strong>
            {email && <span className="muted">{email}</span>}
          </div>
          <button type="button" role="menuitem" onClick={() => (menu.close(), frame.openSettings('General'))}>
            Settings
          </button>
          <button type="button" role="menuitem" onClick={() => (menu.close(), frame.logOut())}>
            Log out
          </button>
        </div>
      )}
    </div>
  );
}

// Where the rail is a drawer, choosing one of its places closes it: `then` runs after each choice.
type Then = { then: () => void };

function NavItems({ then }: Then) {
  const { frame, dialogs } = usePage();
  const state = usePageState('route');
  const tab = (t: EntityTab) => () => frame.openWorkbench(t);
  const items: { label: string; hint?: string; on: () => void; active?: boolean }[] = [
    { label: 'Create', hint: shownKey('Mod+N'), on: () => dialogs.openNewTask(null) },
    { label: 'Workspaces', on: () => frame.navigate('library'), active: state.route === 'library' },
    { label: 'Threads', on: tab('overview'), active: state.route === 'workbench' },
    { label: 'Harnesses', on: () => frame.openSettings('Harnesses') },
    { label: 'Review', on: tab('review') },
    { label: 'Artifacts', on: tab('vault') },
    { label: 'Activity', on: tab('timeline') },
    { label: 'Diagnostics', on: () => frame.openSettings('Privacy') },
    { label: 'Customize', on: () => frame.navigate('customize'), active: state.route === 'customize' },
    { label: 'Settings', on: () => frame.openSettings('General') },
  ];
  return (
    <nav className="rail-nav" aria-label="Main">
      {items.map((item) => (
        <button
          key={item.label}
          type="button"
          className={item.active ? 'nav-item active' : 'nav-item'}
          aria-current={item.active ? 'page' : undefined}
          onClick={() => {
            item.on();
            then();
          }}
        >
          <span>{item.label}</span>
          {item.hint && <kbd>{item.hint}</kbd>}
        </button>
      ))}
    </nav>
  );
}

function AddProjectMenu() {
  const { dialogs } = usePage();
  const menu = useMenu();
  // The dialog gives the focus back to the menu's button when it closes.
  const choose = () => {
    menu.close();
    dialogs.openCreateProject();
  };
  return (
    <div className="menu-anchor" ref={menu.anchor} {...menu.anchorProps}>
      <button type="button" className="icon" aria-label="Add project" {...menu.buttonProps}>
        +
      </button>
      {menu.open && (
        <div className="menu menu-end" role="menu" aria-label="Add project" {...menu.menuProps}>
          <button type="button" role="menuitem" onClick={choose}>
            Open project
          </button>
          <button type="button" role="menuitem" title="Unavailable in this build" {...menuItemProps(false, () => undefined)}>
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

function Projects({ then }: Then) {
  const { frame, dialogs, workspaces, runs } = usePage();
  const state = usePageState('packets', 'runs', 'workspaces');
  const [folded, setFolded] = useState<Record<string, boolean>>({});
  return (
    <section className="rail-projects" aria-label="Projects">
      <header className="rail-section-head">
        <span>Projects</span>
        <AddProjectMenu />
      </header>
      <div className="rail-project-list" {...SCROLLS_WITH_ITS_CONTROLS}>
        {state.workspaces.list.map((w) => {
          const selected = w.workspaceId === state.workspaces.selectedId;
          const unfolded = selected && !folded[w.workspaceId];
          const sessions = unfolded ? workspaceSessions(state.runs.list, state.packets.list, w.workspaceId) : [];
          return (
            <div key={w.workspaceId} className={selected ? 'project selected' : 'project'} data-workspace-id={w.workspaceId}>
              <div className="project-row">
                <button
                  type="button"
                  className="icon"
                  aria-label={`${unfolded ? 'Fold' : 'Unfold'} ${w.displayName}`}
                  onClick={() =>
                    selected
                      ? setFolded((f) => ({ ...f, [w.workspaceId]: !f[w.workspaceId] }))
                      : workspaces.select(w.workspaceId)
                  }
                >
                  <Icon name={unfolded ? 'caretDown' : 'caretRight'} />
                </button>
                <button type="button" className="project-name" onClick={() => (workspaces.select(w.workspaceId), then())}>
                  {w.displayName}
                </button>
                {/* The row's buttons carry its project's name: every row has them, and a screen reader lists them apart. */}
                <button
                  type="button"
                  className="icon"
                  aria-label={`Workspace settings for ${w.displayName}`}
                  title="Workspace settings"
                  onClick={() => (frame.openSettings('General'), then())}
                >
                  <Icon name="gear" />
                </button>
                <button
                  type="button"
                  className="icon"
                  aria-label={`New workspace in ${w.displayName}`}
                  title={`New workspace ${shownKey('Mod+N')}`}
                  onClick={() => (dialogs.openNewTask(w.workspaceId), then())}
                >
                  +
                </button>
              </div>
              {unfolded && (
                <div className="sessions">
                  {sessions.length === 0 && <p className="muted small">No sessions yet</p>}
                  {sessions.map((s) => (
                    <button
                      key={s.id}
                      type="button"
                      className={s.id === state.runs.activeSessionId ? 'session active' : 'session'}
                      title={s.detail}
                      onClick={() => (runs.selectSession(s.id), then())}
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
      </div>
    </section>
  );
}

function RailParts({ then }: Then) {
  const { frame } = usePage();
  const state = usePageState('runtime');
  return (
    <>
      <div className="rail-top">
        <ToggleButton />
        <DragRegion className="drag-space" />
        <HistoryButtons />
      </div>
      <AccountMenu />
      <NavItems then={then} />
      <Projects then={then} />
      <footer className="rail-foot">
        <Pill tone={state.runtime}>{railRuntimeLabel(state.runtime)}</Pill>
        {/* The navigation's "Settings" is the other way there; the gear is named apart from it. */}
        <button type="button" className="icon" aria-label="Open settings" title="Settings" onClick={() => (frame.openSettings('General'), then())}>
          <Icon name="gear" />
        </button>
      </footer>
    </>
  );
}

const stay = () => undefined;

/**
 * The rail in its place; or, collapsed or without room beside the work, a
 * small bar whose toggle brings it back: to its place when it was only
 * collapsed, as a drawer over the work when it is folded.
 */
export function Rail() {
  const { frame } = usePage();
  const state = usePageState('drawer', 'railCollapsed', 'route');
  const [width, setWidth] = usePaneWidth('rail');
  const resizable = useResizeEnabled() && state.route === 'workbench';
  const folded = useFoldedPanes().rail;
  const drawerOpen = folded && state.drawer === 'rail';
  // The drawer lies over the small bar and has its own toggle, Back and
  // Forward: the bar is inert meanwhile, so neither the keyboard nor a
  // screen reader meets them twice. It turns inert only after the drawer
  // has taken the focus from the bar's toggle (a child's effects run first),
  // and stops being inert before the drawer's closing gives the focus back.
  const bar = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (drawerOpen && bar.current !== null) bar.current.inert = true;
  }, [drawerOpen]);
  useLayoutEffect(() => {
    if (!drawerOpen && bar.current !== null) bar.current.inert = false;
  }, [drawerOpen]);
  if (state.railCollapsed || folded) {
    return (
      <>
        <div className="rail-floating" ref={bar}>
          <ToggleButton />
          <HistoryButtons />
        </div>
        {drawerOpen && (
          <Drawer pane="rail" label="Sidebar" className="rail rail-drawer" onClose={frame.closeDrawer}>
            <RailParts then={frame.closeDrawer} />
          </Drawer>
        )}
      </>
    );
  }
  return (
    <aside className="rail" aria-label="Sidebar" {...SCROLLS_WITH_ITS_CONTROLS} style={resizable ? { width } : undefined}>
      <RailParts then={stay} />
      {resizable && <PaneResizer pane="rail" width={width} onWidth={setWidth} />}
    </aside>
  );
}
