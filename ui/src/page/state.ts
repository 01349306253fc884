// The page's one state value: its shape and its value at start. Every change
// to it is a transition of ./reducer, of a slice lifted by `inSlice`, or a
// step of ./moves, applied through ./store. The slices (./customize, ./team,
// ./table) know only their own state, so this module composes them and none
// of them reads the rest of the page.
import type {
  FileTreeNodeDto,
  ReviewPacketSummaryDto,
  UpdateIntentDto,
  UpdateStatusResp,
  WorkerRunDto,
  WorkspaceDto,
  WorkspaceReadFileResp,
} from '../api';
import { MODELS, composerChoices } from '../logic/composer';
import type { RunMode } from '../logic/composer';
import { emptyHistory, pushHistory } from '../logic/history';
import type { History, Route } from '../logic/history';
import type { LifecycleAction } from '../logic/lifecycle';
import type { Notice, RuntimeState } from '../logic/runtime';
import type { ChatSettings } from '../logic/storage';
import type { Pane } from '../logic/panes';
import type { Dismissals } from '../logic/updatePrompt';
import { initialCustomize } from './customize';
import type { CustomizeState } from './customize';
import { initialTable } from './table';
import type { TableState } from './table';
import { initialTeam } from './team';
import type { TeamAction, TeamState } from './team';

export type InspectorTab = 'all-files' | 'changes' | 'checks' | 'review';
export type EntityTab = 'overview' | 'vault' | 'review' | 'tasks' | 'timeline' | 'context' | 'team' | 'table';
export type PacketAction = 'apply' | 'applySelected' | 'discard';

export interface FileTab {
  id: string;
  path: string;
  name: string;
  state: 'loading' | 'ready' | 'error';
  file: WorkspaceReadFileResp | null;
  error: string;
}

export interface FileTreeState {
  workspaceId: string | null;
  root: FileTreeNodeDto | null;
  truncated: boolean;
  /** A `workspace_file_tree` call for `workspaceId` is under way. */
  loading: boolean;
  error: string | null;
}

export const emptyFileTree: FileTreeState = { workspaceId: null, root: null, truncated: false, loading: false, error: null };

export interface Account {
  label: string;
  email: string | null;
  avatar: string | null;
}

export interface ComposerState {
  modelId: string;
  runMode: RunMode;
  effort: string;
  text: string;
  pendingNewSession: boolean;
  attached: number;
  favourites: string[];
}

/**
 * What each family of actions is doing; one action of a family runs at a
 * time, and its marker tells the views which button reads "Applying",
 * "Opening" and so on.
 */
export interface Busy {
  packet: PacketAction | null;
  lifecycle: LifecycleAction | null;
  quickStart: boolean;
  run: boolean;
  intent: UpdateIntentDto | null;
  openIn: boolean;
  customize: 'run' | 'install' | 'update' | 'rollback' | null;
  team: TeamAction | null;
  table: 'run' | 'verdict' | null;
}

export type BusyKey = keyof Busy;

export const idleBusy: Busy = { packet: null, lifecycle: null, quickStart: false, run: false, intent: null, openIn: false, customize: null, team: null, table: null };

export interface Dialogs {
  createProject: boolean;
  newTask: { presetWorkspaceId: string | null } | null;
  restore: WorkspaceDto | null;
  remove: WorkspaceDto | null;
}

export const closedDialogs: Dialogs = { createProject: false, newTask: null, restore: null, remove: null };

/** The parts of the page state that have a module of their own. */
export interface Slices {
  customize: CustomizeState;
  /** The Team tab's data for the selected workspace. */
  team: TeamState;
  /** The Table tab's review grid for the selected workspace. */
  table: TableState;
}

export interface PageState extends Slices {
  runtime: RuntimeState;
  workspaces: WorkspaceDto[];
  packets: ReviewPacketSummaryDto[];
  runs: WorkerRunDto[];
  selectedWorkspaceId: string | null;
  selectedPacketId: string | null;
  activeSessionId: string | null;
  route: Route;
  /** Where the settings view's "← Back" leads. */
  routeBeforeSettings: Route;
  settingsSection: string;
  railCollapsed: boolean;
  account: Account;
  notice: Notice | null;
  updateStatus: UpdateStatusResp | null;
  dismissals: Dismissals;
  chatSettings: ChatSettings;
  fileTabs: FileTab[];
  activeFileTabId: string | null;
  inspectorTab: InspectorTab;
  inspectorCollapsed: boolean;
  /** The folded pane shown as a drawer over the work, if any (../logic/panes). */
  drawer: Pane | null;
  entityTab: EntityTab;
  fileTree: FileTreeState;
  groupChoice: Record<string, string[]>;
  history: History;
  composer: ComposerState;
  /** Whether runs go to the real agent; null until the backend has said. */
  liveRuntime: boolean | null;
  /** The last line of the Developer Mode action log; it lasts while the page lives. */
  developerLog: string;
  dialogs: Dialogs;
  busy: Busy;
}

/** A transition of one slice as a transition of the page state. */
export function inSlice<K extends keyof Slices>(key: K, change: (slice: Slices[K]) => Slices[K]): (s: PageState) => PageState {
  return (s) => ({ ...s, [key]: change(s[key]) });
}

/** The values the page keeps in local storage, as read at start. */
export interface StoredValues {
  chatSettings: ChatSettings;
  railCollapsed: boolean;
  dismissals: Dismissals;
}

export function initialState(stored: StoredValues): PageState {
  const choice = composerChoices(stored.chatSettings);
  return {
    runtime: 'loading',
    workspaces: [],
    packets: [],
    runs: [],
    selectedWorkspaceId: null,
    selectedPacketId: null,
    activeSessionId: null,
    route: 'library',
    routeBeforeSettings: 'library',
    settingsSection: 'General',
    railCollapsed: stored.railCollapsed,
    account: { label: 'Local account', email: null, avatar: null },
    notice: null,
    updateStatus: null,
    dismissals: stored.dismissals,
    chatSettings: stored.chatSettings,
    fileTabs: [],
    activeFileTabId: null,
    inspectorTab: 'all-files',
    inspectorCollapsed: false,
    drawer: null,
    entityTab: 'overview',
    fileTree: emptyFileTree,
    groupChoice: {},
    history: pushHistory(emptyHistory, { route: 'library', workspaceId: null, sessionId: null }),
    composer: {
      modelId: choice.modelId,
      runMode: choice.runMode,
      effort: choice.effort,
      text: '',
      pendingNewSession: false,
      attached: 0,
      favourites: MODELS.filter((m) => m.favourite).map((m) => m.id),
    },
    liveRuntime: null,
    developerLog: 'No Developer Mode action yet',
    dialogs: closedDialogs,
    busy: idleBusy,
    customize: initialCustomize,
    team: initialTeam,
    table: initialTable,
  };
}
