import { useCallback, useRef, useState } from 'react';
import { packetNumberLabel, statusText } from '../logic/ids';
import { offersArchive } from '../logic/lifecycle';
import { changeCount, focusPacket } from '../logic/packets';
import { usePage, usePageState, useSelectedWorkspace } from '../page/context';
import type { InspectorTab } from '../page/state';
import { useDismiss } from './common';
import { Icon } from './Icon';
import { FileChangeSummary } from './FileChange';
import { FileTree } from './FileTree';
import { usePromptedUpdate } from './NoticeBar';
import { UpdatePrompt } from './UpdatePrompt';
import { RunRoster } from './RunRoster';
import { TerminalPane } from './Terminal';
import { PaneResizer, usePaneWidth, useResizeEnabled } from './PaneResizer';

function WorkspaceActions({ packetStatus }: { packetStatus: string | undefined }) {
  const { dialogs, workspaces } = usePage();
  const state = usePageState('busy');
  const w = useSelectedWorkspace();
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const trigger = useRef<HTMLButtonElement>(null);
  const close = useCallback(() => setOpen(false), []);
  useDismiss(open, box, close);
  const disabled = state.busy.lifecycle !== null || w === null;
  // A choice gives the focus back to the menu's button, where a dialog it opens returns it.
  const item = (label: string, run: (() => void) | null) => (
    <button
      type="button"
      role="menuitem"
      disabled={disabled || run === null}
      onClick={() => {
        trigger.current?.focus();
        close();
        run?.();
      }}
    >
      {label}
    </button>
  );
  return (
    <div className="menu-anchor" ref={box}>
      <button type="button" className="icon" aria-label="Workspace actions" aria-haspopup="menu" ref={trigger} onClick={() => setOpen((o) => !o)}>
        <Icon name="more" />
      </button>
      {open && w && (
        <div className="menu" role="menu" aria-label="Workspace actions">
          {item('Continue', null)}
          {w.state === 'archived' ? (
            <>
              {item('Recover', () => void workspaces.lifecycle('recover', w))}
              {item('Delete…', () => dialogs.askDelete(w))}
            </>
          ) : (
            <>
              {offersArchive(packetStatus) ? item('Archive', () => void workspaces.lifecycle('archive', w)) : item('Finish', null)}
              {item('Remove', () => void workspaces.lifecycle('remove', w))}
              {item('Restore…', () => dialogs.askRestore(w))}
              {item('Delete…', () => dialogs.askDelete(w))}
            </>
          )}
        </div>
      )}
    </div>
  );
}

export function Inspector() {
  const { frame } = usePage();
  const state = usePageState('chatSettings', 'inspectorCollapsed', 'inspectorTab', 'packets', 'runs', 'selectedPacketId', 'selectedWorkspaceId');
  const selectedWorkspace = useSelectedWorkspace();
  const packets = state.packets.filter((p) => p.workspaceId === state.selectedWorkspaceId);
  const packet = focusPacket(packets, state.selectedPacketId);
  const runs = state.runs.filter((r) => r.workspaceId === state.selectedWorkspaceId);
  const [width, setWidth] = usePaneWidth('inspector');
  const resizable = useResizeEnabled();
  const update = usePromptedUpdate();
  if (state.inspectorCollapsed) {
    return (
      <aside className="inspector collapsed" aria-label="Inspector">
        <button type="button" className="icon" aria-label="Show inspector" onClick={() => frame.setInspectorCollapsed(false)}>
          <Icon name="back" />
        </button>
      </aside>
    );
  }
  const tabs: [InspectorTab, string][] = [
    ['all-files', 'All files'],
    ['changes', `Changes ${packet ? changeCount(packet) : 0}`],
    ['checks', 'Checks'],
    ['review', 'Review'],
  ];
  return (
    <aside className="inspector" aria-label="Inspector" data-testid="inspector" style={resizable ? { width } : undefined}>
      {resizable && <PaneResizer pane="inspector" width={width} onWidth={setWidth} />}
      <header className="inspector-head">
        <div>
          <strong>{packet ? packetNumberLabel(packet.packetId) : 'No active review'}</strong>
          <span className="muted">{packet ? statusText(packet.status) : 'Open a review packet'}</span>
        </div>
        {selectedWorkspace && <WorkspaceActions packetStatus={packet?.status} />}
      </header>
      <div className="tabs" role="tablist" aria-label="Inspector tabs">
        {tabs.map(([id, label]) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={state.inspectorTab === id}
            onClick={() => frame.setInspectorTab(id)}
          >
            {label}
          </button>
        ))}
      </div>
      {state.chatSettings.developerModeEnabled && <TerminalPane />}
      <div className="inspector-body">
        {state.inspectorTab === 'all-files' && <FileTree />}
        {state.inspectorTab === 'changes' &&
          (packet === null || packet.fileDiffs.length === 0 ? (
            <p className="muted">No changed files</p>
          ) : (
            <ul className="file-list">
              {packet.fileDiffs.map((d) => (
                <li key={d.path} className="file-change">
                  <FileChangeSummary diff={d} />
                </li>
              ))}
            </ul>
          ))}
        {state.inspectorTab === 'checks' &&
          (packet === null || packet.checks.length === 0 ? (
            <p className="muted">No checks</p>
          ) : (
            <ul className="checks">
              {packet.checks.map((c, i) => (
                <li key={i} title={c.name}>
                  <strong>{c.name}</strong>
                  <span className="muted">{`${c.status} · ${c.detail}`}</span>
                </li>
              ))}
            </ul>
          ))}
        {state.inspectorTab === 'review' && (
          <div className="inspector-review">
            <div className="row muted">
              <span>{packets.filter((p) => p.status === 'ready_for_review').length} ready</span>
              <span>{runs.length} sessions</span>
            </div>
            <RunRoster runs={runs} />
          </div>
        )}
      </div>
      {/* At the pane's foot, in its own room: the file tree and the roster scroll above it. */}
      {update && (
        <div className="inspector-dock">
          <UpdatePrompt update={update} />
        </div>
      )}
    </aside>
  );
}
