import { createContext, useContext, useRef, useSyncExternalStore } from 'react';
import type { WorkspaceDto } from '../api';
import type { PageState } from './state';
import { pickFields } from './store';
import type { PageStore } from './store';
import { selectedWorkspace } from './workspaces';
import type { CustomizeActions } from './useCustomize';
import type { DialogActions, FrameActions } from './useFrame';
import type { FileActions } from './useFiles';
import type { FoldersWithoutRowsActions } from './useFoldersWithoutRows';
import type { PacketActions } from './usePackets';
import type { ComposerActions, RunActions } from './useRuns';
import type { SettingsActions } from './useSettings';
import type { TableActions } from './useTable';
import type { TeamActions } from './useTeam';
import type { UpdateActions } from './useUpdate';
import type { WorkspaceActions } from './useWorkspaces';

/**
 * What the views get: the store, and the actions of each area from its hook.
 * The value never changes while the page lives, so the context itself never
 * re-renders a view; each view subscribes to the fields it shows through
 * usePageState or usePageValue, and re-renders only when one of them changes
 * (typing in the composer re-renders the composer, not the transcript).
 * A view with calls of its own comes with its slice (a module of its state
 * and its transitions over that state alone, composed in ./state), one hook
 * (./useX.ts) whose actions form one group here, and, for the steps that also
 * change the rest of the page, a step in ./acrossSlices (README.md).
 */
export interface Page {
  store: PageStore;
  frame: FrameActions;
  dialogs: DialogActions;
  workspaces: WorkspaceActions;
  foldersWithoutRows: FoldersWithoutRowsActions;
  files: FileActions;
  runs: RunActions;
  composer: ComposerActions;
  packets: PacketActions;
  update: UpdateActions;
  settings: SettingsActions;
  customize: CustomizeActions;
  team: TeamActions;
  table: TableActions;
}

export const PageContext = createContext<Page | null>(null);

export function usePage(): Page {
  const page = useContext(PageContext);
  if (page === null) throw new Error('usePage outside the application frame');
  return page;
}

/** The named fields of the page state; the caller re-renders only when one of them changes. */
export function usePageState<K extends keyof PageState>(...keys: K[]): Pick<PageState, K> {
  const { store } = usePage();
  const last = useRef<Pick<PageState, K> | null>(null);
  return useSyncExternalStore(store.subscribe, () => {
    last.current = pickFields(store.state, keys, last.current);
    return last.current;
  });
}

/** One value derived from the page state; it must be a stable value (a primitive or a part of the state). */
export function usePageValue<T>(select: (s: PageState) => T): T {
  const { store } = usePage();
  return useSyncExternalStore(store.subscribe, () => select(store.state));
}

export function useSelectedWorkspace(): WorkspaceDto | null {
  return usePageValue((s) => selectedWorkspace(s.workspaces));
}
