import { useEffect, useMemo } from 'react';
import type { WorkspaceDto } from '../api';
import type { Route } from '../logic/history';
import { foldedPanes } from '../logic/panes';
import type { Notice } from '../logic/runtime';
import { KEY_LAST_CHAT_LOCATION, KEY_RAIL_COLLAPSED, writeStored } from '../logic/storage';
import { useBackendEvent } from './events';
import {
  createProjectOpened,
  deleteAsked,
  dialogClosed,
  drawerClosed,
  entityTabChosen,
  inspectorTabChosen,
  inspectorToggled,
  navigated,
  newTaskOpened,
  railToggled,
  restoreAsked,
  settingsOpened,
  toolCallsToggled,
  workbenchOpened,
} from './reducer';
import { historyStepped, settingsClosed } from './acrossSlices';
import type { Dialogs, EntityTab, InspectorTab } from './state';
import type { PageStore } from './store';
import { useSelect } from './store';

export interface FrameActions {
  notify(notice: Notice | null): void;
  navigate(route: Route): void;
  openSettings(section: string): void;
  closeSettings(): void;
  openWorkbench(tab?: EntityTab): void;
  goBack(): void;
  goForward(): void;
  /** Collapses or expands the rail, or opens or shuts its drawer where it is folded. */
  toggleRail(): void;
  setInspectorTab(tab: InspectorTab): void;
  /** The same for the inspector. */
  toggleInspector(): void;
  closeDrawer(): void;
  setEntityTab(tab: EntityTab): void;
  copyText(text: string): void;
  logOut(): void;
}

export interface DialogActions {
  openCreateProject(): void;
  openNewTask(presetWorkspaceId?: string | null): void;
  askRestore(workspace: WorkspaceDto): void;
  askDelete(workspace: WorkspaceDto): void;
  close(dialog: keyof Dialogs): void;
}

export function frameActions(store: PageStore): FrameActions {
  return {
    notify: (notice) => store.notify(notice),
    navigate: (route) => store.update((s) => navigated(s, route)),
    openSettings: (section) => store.update((s) => settingsOpened(s, section)),
    closeSettings: () => store.update(settingsClosed),
    openWorkbench: (tab) => store.update((s) => workbenchOpened(s, tab)),
    goBack: () => store.update((s) => historyStepped(s, -1)),
    goForward: () => store.update((s) => historyStepped(s, 1)),
    toggleRail: () => store.update((s) => railToggled(s, foldedPanes(s.route, window.innerWidth).rail)),
    setInspectorTab: (tab) => store.update((s) => inspectorTabChosen(s, tab)),
    toggleInspector: () => store.update((s) => inspectorToggled(s, foldedPanes(s.route, window.innerWidth).inspector)),
    closeDrawer: () => store.update(drawerClosed),
    setEntityTab: (tab) => store.update((s) => entityTabChosen(s, tab)),
    copyText: (text) => {
      void navigator.clipboard?.writeText(text).catch(() => undefined);
    },
    logOut: () =>
      store.notify({ tone: 'info', title: 'Log out', detail: "Sign-out isn't wired up yet in this build. Your account stays on this device." }),
  };
}

export function dialogActions(store: PageStore): DialogActions {
  return {
    openCreateProject: () => store.update(createProjectOpened),
    openNewTask: (presetWorkspaceId) => store.update((s) => newTaskOpened(s, presetWorkspaceId ?? null)),
    askRestore: (workspace) => store.update((s) => restoreAsked(s, workspace)),
    askDelete: (workspace) => store.update((s) => deleteAsked(s, workspace)),
    close: (dialog) => store.update((s) => dialogClosed(s, dialog)),
  };
}

/**
 * The application frame: routes, history, panes and dialogs; the stored
 * rail and chat place; the page-wide keys and the menu's "Settings".
 */
export function useFrame(store: PageStore): { frame: FrameActions; dialogs: DialogActions } {
  const groups = useMemo(() => ({ frame: frameActions(store), dialogs: dialogActions(store) }), [store]);

  const collapsed = useSelect(store, (s) => s.railCollapsed);
  useEffect(() => writeStored(KEY_RAIL_COLLAPSED, collapsed ? '1' : '0'), [collapsed]);

  const route = useSelect(store, (s) => s.route);
  const workspaceId = useSelect(store, (s) => s.workspaces.selectedId);
  const sessionId = useSelect(store, (s) => s.runs.activeSessionId);
  useEffect(() => {
    if (route === 'workbench' && workspaceId && sessionId) {
      writeStored(KEY_LAST_CHAT_LOCATION, JSON.stringify({ workspaceId, sessionId }));
    }
  }, [route, workspaceId, sessionId]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const key = e.key.toLowerCase();
      const plainCmd = (e.metaKey || e.ctrlKey) && !e.altKey && !e.shiftKey;
      if (key === 'o' && e.ctrlKey && !e.metaKey && !e.altKey) {
        e.preventDefault();
        store.update(toolCallsToggled);
      } else if (key === 'n' && plainCmd) {
        e.preventDefault();
        groups.dialogs.openNewTask(null);
      } else if (key === 'b' && plainCmd) {
        e.preventDefault();
        groups.frame.toggleRail();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [store, groups]);

  useBackendEvent('menu:open-settings', () => groups.frame.openSettings('General'));

  return groups;
}
