// The page's one state value: its shape and its value at start. Every change
// to it is a transition of ./reducer, of a slice lifted by `inSlice`, or a
// step of ./acrossSlices, applied through ./store (README.md draws the modules). The
// slices (./workspaces, ./foldersWithoutRows, ./packets, ./runs, ./files,
// ./customize, ./team, ./table) know only their own state, so this module composes them and none
// of them reads the rest of the page.
import type { UpdateIntentDto, UpdateStatusResp, WorkspaceDto } from '../api';
import { MODELS, composerChoices } from '../logic/composer';
import type { RunMode } from '../logic/composer';
import { emptyHistory, pushHistory } from '../logic/history';
import type { History, Route } from '../logic/history';
import type { LifecycleAction } from '../logic/lifecycle';
import type { Notice, RuntimeState } from '../logic/runtime';
import type { ChatSettings } from '../logic/storage';
import type { Pane } from '../logic/panes';
import type { AuthMode } from '../logic/settings';
import type { Dismissals } from '../logic/updatePrompt';
import { initialCustomize } from './customize';
import type { CustomizeState } from './customize';
import { initialFiles } from './files';
import { initialFoldersWithoutRows } from './foldersWithoutRows';
import type { FoldersWithoutRowsState } from './foldersWithoutRows';
import type { FilesState } from './files';
import { initialPackets } from './packets';
import type { PacketAction, PacketsState } from './packets';
import { initialRuns } from './runs';
import type { RunsState } from './runs';
import { initialTable } from './table';
import type { TableState } from './table';
import { initialTeam } from './team';
import type { TeamAction, TeamState } from './team';
import { initialWorkspaces } from './workspaces';
import type { WorkspacesState } from './workspaces';

export type InspectorTab = 'all-files' | 'changes' | 'checks' | 'review';
export type EntityTab = 'overview' | 'vault' | 'review' | 'tasks' | 'timeline' | 'context' | 'team' | 'table';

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
  workspaces: WorkspacesState;
  /** The matter folders the store had no record of at start, for the library. */
  foldersWithoutRows: FoldersWithoutRowsState;
  packets: PacketsState;
  runs: RunsState;
  /** The workbench's file tree and file tabs. */
  files: FilesState;
  customize: CustomizeState;
  /** The Team tab's data for the selected workspace. */
  team: TeamState;
  /** The Table tab's review grid for the selected workspace. */
  table: TableState;
}

/** The Harnesses section's choices, kept in local storage. */
export interface HarnessSettings {
  /** The sign-in mode chosen on each harness tab, by harness id. */
  authModes: Record<string, AuthMode>;
  /** Claude Code's executable override; empty for the bundled one. */
  executablePath: string;
  chromeEnabled: boolean;
}

export interface PageState extends Slices {
  runtime: RuntimeState;
  /**
   * Whether a program has answered this page with its data. From then on the
   * page never shows sample data in place of what the program gave.
   */
  programAnswered: boolean;
  /**
   * Whether the stopped program has not answered at this page's address for
   * a while, so that it may serve at another one.
   */
  notFoundHere: boolean;
  route: Route;
  /** Where the settings view's "← Back" leads. */
  routeBeforeSettings: Route;
  settingsSection: string;
  railCollapsed: boolean;
  account: Account;
  notice: Notice | null;
  /** The screen the notice was said on (./settle's `screenOf`); null for none, or a notice of the whole page. */
  noticeScreen: string | null;
  updateStatus: UpdateStatusResp | null;
  dismissals: Dismissals;
  chatSettings: ChatSettings;
  harnessSettings: HarnessSettings;
  inspectorTab: InspectorTab;
  inspectorCollapsed: boolean;
  /** The folded pane shown as a drawer over the work, if any (../logic/panes). */
  drawer: Pane | null;
  entityTab: EntityTab;
  history: History;
  composer: ComposerState;
  /** Whether runs go to the real agent; null until the backend has said. */
  liveRuntime: boolean | null;
  /** The last line of the Developer Mode action log; it lasts while the page lives. */
  developerLog: string;
  dialogs: Dialogs;
  busy: Busy;
}

/** A transition of one slice as a transition of the page state; a slice left as it was leaves the state as it was. */
export function inSlice<K extends keyof Slices>(key: K, change: (slice: Slices[K]) => Slices[K]): (s: PageState) => PageState {
  return (s) => {
    const next = change(s[key]);
    return next === s[key] ? s : { ...s, [key]: next };
  };
}

/** The values the page keeps in local storage, as read at start. */
export interface StoredValues {
  chatSettings: ChatSettings;
  railCollapsed: boolean;
  dismissals: Dismissals;
  harnessSettings: HarnessSettings;
}

export function initialState(stored: StoredValues): PageState {
  const choice = composerChoices(stored.chatSettings);
  return {
    runtime: 'loading',
    programAnswered: false,
    notFoundHere: false,
    route: 'library',
    routeBeforeSettings: 'library',
    settingsSection: 'General',
    railCollapsed: stored.railCollapsed,
    account: { label: 'Local account', email: null, avatar: null },
    notice: null,
    noticeScreen: null,
    updateStatus: null,
    dismissals: stored.dismissals,
    chatSettings: stored.chatSettings,
    harnessSettings: stored.harnessSettings,
    inspectorTab: 'all-files',
    inspectorCollapsed: false,
    drawer: null,
    entityTab: 'overview',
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
    workspaces: initialWorkspaces,
    foldersWithoutRows: initialFoldersWithoutRows,
    packets: initialPackets,
    runs: initialRuns,
    files: initialFiles,
    customize: initialCustomize,
    team: initialTeam,
    table: initialTable,
  };
}
