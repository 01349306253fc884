import { createContext, useContext } from 'react';
import type { WorkspaceDto } from '../api';
import type { PageState } from './state';
import type { CustomizeActions } from './useCustomize';
import type { DialogActions, FrameActions } from './useFrame';
import type { FileActions } from './useFiles';
import type { PacketActions } from './usePackets';
import type { ComposerActions, RunActions } from './useRuns';
import type { SettingsActions } from './useSettings';
import type { TableActions } from './useTable';
import type { TeamActions } from './useTeam';
import type { UpdateActions } from './useUpdate';
import type { WorkspaceActions } from './useWorkspaces';

/**
 * What the views get: the state, and the actions of each area from its hook.
 * A view with calls of its own joins with its slice in ./state, its
 * transitions, and one hook (./useX.ts) whose actions form one group here.
 */
export interface Page {
  state: PageState;
  selectedWorkspace: WorkspaceDto | null;
  frame: FrameActions;
  dialogs: DialogActions;
  workspaces: WorkspaceActions;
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
