import { shownSessions, workspaceSessions } from '../logic/sessions';
import { focusPacket, changeCount } from '../logic/packets';
import { usePage, usePageState, useSelectedWorkspace } from '../page/context';
import { ChangesView } from './ChangesView';
import { EntityWorkbench } from './EntityWorkbench';
import { FilePreview } from './FilePreview';
import { Inspector } from './Inspector';
import { OpenInMenu } from './OpenInMenu';

export function Workbench() {
  const { frame, files, runs } = usePage();
  const state = usePageState('activeFileTabId', 'activeSessionId', 'fileTabs', 'inspectorCollapsed', 'inspectorTab', 'packets', 'runs', 'selectedPacketId');
  const w = useSelectedWorkspace();
  const sessions = w === null ? [] : workspaceSessions(state.runs, state.packets, w.workspaceId);
  if (w === null) {
    return <p className="muted centre-note">Open a workspace from the library to enter the workbench.</p>;
  }
  const shown = shownSessions(sessions, state.activeSessionId);
  const activeSession = sessions.find((s) => s.id === state.activeSessionId);
  const packet = focusPacket(
    state.packets.filter((p) => p.workspaceId === w.workspaceId),
    state.selectedPacketId,
  );
  const fileTab = state.fileTabs.find((t) => t.id === state.activeFileTabId) ?? null;
  const changes = state.inspectorTab === 'changes';
  const place = changes
    ? packet
      ? `Changes ${changeCount(packet)}`
      : 'Changes'
    : fileTab
      ? fileTab.name
      : (activeSession?.title ?? '');

  return (
    <div className="workbench" data-testid="workbench">
      <div className="workbench-main">
        <header className="topbar">
          <nav className="breadcrumb" aria-label="Breadcrumb">
            <span>{w.displayName}</span>
            <span className="muted">›</span>
            <span>{place}</span>
          </nav>
          <div className="row">
            <OpenInMenu />
            <button type="button" onClick={() => frame.setInspectorCollapsed(!state.inspectorCollapsed)}>
              {state.inspectorCollapsed ? 'Show inspector' : 'Hide inspector'}
            </button>
          </div>
        </header>
        <div className="session-tabs" role="tablist">
          {shown.map((s) => (
            <button
              key={s.id}
              type="button"
              role="tab"
              aria-selected={s.id === state.activeSessionId && fileTab === null}
              title={s.detail}
              onClick={() => runs.selectSession(s.id)}
            >
              {s.title}
            </button>
          ))}
          {state.fileTabs.map((t) => (
            <button key={t.id} type="button" role="tab" aria-selected={t.id === state.activeFileTabId} onClick={() => files.activateTab(t.id)}>
              {t.name}
            </button>
          ))}
          <button type="button" className="icon" aria-label="New session" onClick={runs.newSession}>
            +
          </button>
        </div>
        <div className="centre">
          {changes ? <ChangesView /> : fileTab ? <FilePreview tab={fileTab} /> : <EntityWorkbench />}
        </div>
      </div>
      <Inspector />
    </div>
  );
}
