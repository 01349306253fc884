import { useEffect, useRef } from 'react';
import { chatRuns, shownSessions, workspaceSessions } from '../logic/sessions';
import { focusPacket, changeCount } from '../logic/packets';
import { usePage, usePageState, usePageValue, useSelectedWorkspace } from '../page/context';
import { ChangesView } from './ChangesView';
import { Composer } from './Composer';
import { EntityWorkbench } from './EntityWorkbench';
import { FilePreview } from './FilePreview';
import { Inspector } from './Inspector';
import { Dock } from './NoticeBar';
import { OpenInMenu } from './OpenInMenu';
import { useFoldedPanes } from './PaneResizer';
import { SCROLLS_WITH_ITS_CONTROLS } from './scrollStops';
import { useTabList } from './useTabList';

export function Workbench() {
  const { frame, files, runs } = usePage();
  const state = usePageState('drawer', 'files', 'inspectorCollapsed', 'inspectorTab', 'packets', 'runs');
  const folded = useFoldedPanes().inspector;
  // Only whether a new session is pending: the draft's text must not re-render the workbench.
  const pending = usePageValue((s) => s.composer.pendingNewSession);
  const entityTab = usePageValue((s) => s.entityTab);
  const w = useSelectedWorkspace();
  const sessions = w === null ? [] : workspaceSessions(state.runs.list, state.packets.list, w.workspaceId);
  const tabBar = useRef<HTMLDivElement>(null);
  const sessionTabs = useTabList();
  // The tab row scrolls sideways; what was just opened is brought into it: the
  // active session's tab (also when a run started from a file tab gave it a new
  // session while the file stays in the centre), and a file tab as it opens.
  const bringIntoRow = (selector: string) =>
    tabBar.current?.querySelector(selector)?.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  useEffect(() => {
    bringIntoRow(pending ? '[data-tab="new-session"]' : `[data-tab="session"][data-id="${CSS.escape(state.runs.activeSessionId ?? '')}"]`);
  }, [state.runs.activeSessionId, pending]);
  // Opening a workspace takes away what opened it (a library row, the dialog
  // that made it); the focus, fallen to the page's body, goes to the heading.
  // Where it still stands on a control (the rail's row), it stays there.
  const heading = useRef<HTMLHeadingElement>(null);
  const workspaceId = w?.workspaceId ?? null;
  useEffect(() => {
    const active = document.activeElement;
    if (workspaceId !== null && (active === null || active === document.body)) heading.current?.focus({ preventScroll: true });
  }, [workspaceId]);
  useEffect(() => {
    if (state.files.activeTabId !== null) bringIntoRow(`[data-tab="file"][data-id="${CSS.escape(state.files.activeTabId)}"]`);
  }, [state.files.activeTabId]);
  if (w === null) {
    return (
      <div className="workbench-main" {...SCROLLS_WITH_ITS_CONTROLS}>
        <p className="muted centre-note">Open a workspace from the library to enter the workbench.</p>
        <div className="spacer" />
        <Dock />
      </div>
    );
  }
  const shown = shownSessions(sessions, state.runs.activeSessionId);
  const activeSession = sessions.find((s) => s.id === state.runs.activeSessionId);
  const packet = focusPacket(
    state.packets.list.filter((p) => p.workspaceId === w.workspaceId),
    state.packets.selectedId,
  );
  const fileTab = state.files.tabs.find((t) => t.id === state.files.activeTabId) ?? null;
  const tabCount = shown.length + state.files.tabs.length + (pending ? 1 : 0);
  const changes = state.inspectorTab === 'changes';
  const place = changes
    ? packet
      ? `Changes ${changeCount(packet)}`
      : 'Changes'
    : fileTab
      ? fileTab.name
      : (activeSession?.title ?? '');
  const crumb = `${w.displayName} › ${place}`;
  // The composer belongs to the Overview tab, and stays docked under the centre
  // while a file or the changes view takes the centre's place.
  const withComposer = entityTab === 'overview';
  const inspectorShown = folded ? state.drawer === 'inspector' : !state.inspectorCollapsed;
  const activeRun = chatRuns(state.runs.list, sessions, w.workspaceId, state.runs.activeSessionId, pending).find((r) => r.active) ?? null;

  return (
    <div className="workbench" data-testid="workbench">
      <div className="workbench-main" {...SCROLLS_WITH_ITS_CONTROLS}>
        <header className="topbar">
          <nav className="breadcrumb" aria-label="Breadcrumb" title={crumb}>
            {/* The workbench's heading: where the focus goes as a workspace opens. */}
            <h1 className="crumb-heading" tabIndex={-1} ref={heading}>
              <span className="crumb-root">{w.displayName}</span>
              <span className="muted">›</span>
              <span className="crumb-place">{place}</span>
            </h1>
          </nav>
          <div className="topbar-actions">
            <OpenInMenu />
            <button type="button" data-opens="inspector" onClick={frame.toggleInspector}>
              {inspectorShown ? 'Hide inspector' : 'Show inspector'}
            </button>
          </div>
        </header>
        {/* The tabs are a tab list of their own; "+" and the note stand beside it in the same row. */}
        <div className="session-tabs" ref={tabBar}>
          {tabCount > 0 && (
            <div className="session-tablist" role="tablist" aria-label="Sessions" {...sessionTabs}>
              {shown.map((s) => (
                <button
                  key={s.id}
                  type="button"
                  role="tab"
                  data-tab="session"
                  data-id={s.id}
                  aria-selected={s.id === state.runs.activeSessionId && fileTab === null}
                  title={s.detail}
                  onClick={() => runs.selectSession(s.id)}
                >
                  {s.title}
                </button>
              ))}
              {state.files.tabs.map((t) => (
                <button
                  key={t.id}
                  type="button"
                  role="tab"
                  data-tab="file"
                  data-id={t.id}
                  aria-selected={t.id === state.files.activeTabId}
                  title={t.path}
                  onClick={() => files.activateTab(t.id)}
                >
                  {t.name}
                </button>
              ))}
              {pending && (
                <button type="button" role="tab" data-tab="new-session" aria-selected={fileTab === null}>
                  New session
                </button>
              )}
            </div>
          )}
          <button type="button" className="icon" aria-label="Add session" title="New session" onClick={runs.newSession}>
            +
          </button>
          {sessions.length === 0 && !pending && <span className="muted tabs-note">No sessions</span>}
        </div>
        <div className="centre-area">
          <div className="centre" {...SCROLLS_WITH_ITS_CONTROLS}>
            {changes ? <ChangesView /> : fileTab ? <FilePreview tab={fileTab} /> : <EntityWorkbench />}
          </div>
          {/* The inspector holds the update prompt at its foot while it stands in its place. */}
          <Dock withPrompt={state.inspectorCollapsed || folded} />
        </div>
        {withComposer && (
          <div className="composer-dock">
            <Composer activeRunId={activeRun?.runId ?? null} />
          </div>
        )}
      </div>
      <Inspector />
    </div>
  );
}
