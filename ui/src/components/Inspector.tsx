import { counted } from '../logic/counts';
import { statusText } from '../logic/ids';
import { offersArchive } from '../logic/lifecycle';
import { changeCount, focusPacket, packetTitle } from '../logic/packets';
import { usePage, usePageState, useSelectedWorkspace } from '../page/context';
import type { InspectorTab } from '../page/state';
import { Drawer } from './Drawer';
import { SCROLLS_WITH_ITS_CONTROLS } from './scrollStops';
import { menuItemProps, useMenu } from './useMenu';
import { useTabList } from './useTabList';
import { Icon } from './Icon';
import { FileChangeSummary } from './FileChange';
import { FileTree } from './FileTree';
import { usePromptedUpdate } from './NoticeBar';
import { UpdatePrompt } from './UpdatePrompt';
import { RunRoster } from './RunRoster';
import { TerminalPane } from './Terminal';
import { PaneResizer, useFoldedPanes, usePaneWidth, useResizeEnabled } from './PaneResizer';

function WorkspaceActions({ packetStatus }: { packetStatus: string | undefined }) {
  const { dialogs, workspaces } = usePage();
  const state = usePageState('busy');
  const w = useSelectedWorkspace();
  const menu = useMenu();
  const disabled = state.busy.lifecycle !== null || w === null;
  // A choice gives the focus back to the menu's button, where a dialog it opens returns it.
  // A shut item keeps its place in the keys' path, so the menu opens on "Continue".
  const item = (label: string, run: (() => void) | null) => (
    <button
      type="button"
      role="menuitem"
      {...menuItemProps(!disabled && run !== null, () => {
        menu.close();
        run?.();
      })}
    >
      {label}
    </button>
  );
  return (
    <div className="menu-anchor" ref={menu.anchor} {...menu.anchorProps}>
      <button type="button" className="icon" aria-label="Workspace actions" {...menu.buttonProps}>
        <Icon name="more" />
      </button>
      {menu.open && w && (
        <div className="menu" role="menu" aria-label="Workspace actions" {...menu.menuProps}>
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

/**
 * The inspector in its place; or, collapsed or without room beside the
 * work, its strip, whose button brings it back: to its place when it was
 * only collapsed, as a drawer over the work when it is folded.
 */
export function Inspector() {
  const { frame } = usePage();
  const state = usePageState('drawer', 'inspectorCollapsed');
  const [width, setWidth] = usePaneWidth('inspector');
  const resizable = useResizeEnabled();
  const folded = useFoldedPanes().inspector;
  if (state.inspectorCollapsed || folded) {
    return (
      <>
        {/* Named apart from the drawer, which stands beside it once opened. */}
        <aside className="inspector collapsed" aria-label="Inspector strip">
          {/* The top bar's "Show inspector" does the same; this one is named apart from it. */}
          <button type="button" className="icon" aria-label="Expand inspector" title="Expand inspector" data-opens="inspector" onClick={frame.toggleInspector}>
            <Icon name="back" />
          </button>
        </aside>
        {folded && state.drawer === 'inspector' && (
          <Drawer pane="inspector" label="Inspector" className="inspector inspector-drawer" testId="inspector" onClose={frame.closeDrawer}>
            <InspectorParts withPrompt={false} />
          </Drawer>
        )}
      </>
    );
  }
  return (
    <aside className="inspector" aria-label="Inspector" data-testid="inspector" style={resizable ? { width } : undefined}>
      {resizable && <PaneResizer pane="inspector" width={width} onWidth={setWidth} />}
      <InspectorParts withPrompt />
    </aside>
  );
}

/** The header, tabs and body; and, where the inspector stands in its place, the update prompt at its foot. */
function InspectorParts({ withPrompt }: { withPrompt: boolean }) {
  const { frame } = usePage();
  const inspectorTabs = useTabList();
  const state = usePageState('chatSettings', 'inspectorTab', 'packets', 'runs', 'workspaces');
  const selectedWorkspace = useSelectedWorkspace();
  const packets = state.packets.list.filter((p) => p.workspaceId === state.workspaces.selectedId);
  const packet = focusPacket(packets, state.packets.selectedId);
  const runs = state.runs.list.filter((r) => r.workspaceId === state.workspaces.selectedId);
  const prompted = usePromptedUpdate();
  const update = withPrompt ? prompted : null;
  // The third item is the name where the text alone would repeat another tab's: the workbench's views have a "Review" too.
  const tabs: [InspectorTab, string, string?][] = [
    ['all-files', 'All files'],
    ['changes', `Changes ${packet ? changeCount(packet) : 0}`],
    ['checks', 'Checks'],
    ['review', 'Review', 'Review in inspector'],
  ];
  return (
    <>
      <header className="inspector-head">
        <div>
          <strong>{packet ? packetTitle(packet, packets) : 'No active review'}</strong>
          <span className="muted">{packet ? statusText(packet.status) : 'Open a review packet'}</span>
        </div>
        {selectedWorkspace && <WorkspaceActions packetStatus={packet?.status} />}
      </header>
      <div className="tabs" role="tablist" aria-label="Inspector tabs" {...inspectorTabs}>
        {tabs.map(([id, label, name]) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-label={name}
            aria-selected={state.inspectorTab === id}
            onClick={() => frame.setInspectorTab(id)}
          >
            {label}
          </button>
        ))}
      </div>
      {state.chatSettings.developerModeEnabled && <TerminalPane />}
      <div className="inspector-body" {...SCROLLS_WITH_ITS_CONTROLS}>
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
              <span>{counted(runs.length, 'session')}</span>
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
    </>
  );
}
