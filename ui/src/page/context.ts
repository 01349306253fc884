import { createContext, useContext } from 'react';
import type {
  FileTreeNodeDto,
  ReviewPacketSummaryDto,
  UpdateIntentDto,
  UpdateStatusResp,
  WorkerRunDto,
  WorkspaceDto,
  WorkspaceQuickStartTemplateDto,
  WorkspaceReadFileResp,
} from '../api';
import type { History, Route } from '../logic/history';
import type { LifecycleAction } from '../logic/lifecycle';
import type { Notice, RuntimeState } from '../logic/runtime';
import type { ChatSettings } from '../logic/storage';
import type { RunMode } from '../logic/composer';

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
  loading: boolean;
  error: string | null;
}

export interface Account {
  label: string;
  email: string | null;
  avatar: string | null;
}

export interface QuickStartInput {
  workspaceId: string;
  name: string;
  location: string;
  template: WorkspaceQuickStartTemplateDto;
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

export interface PageState {
  runtime: RuntimeState;
  workspaces: WorkspaceDto[];
  packets: ReviewPacketSummaryDto[];
  runs: WorkerRunDto[];
  selectedWorkspaceId: string | null;
  selectedPacketId: string | null;
  activeSessionId: string | null;
  route: Route;
  settingsSection: string;
  railCollapsed: boolean;
  account: Account;
  notice: Notice | null;
  updateStatus: UpdateStatusResp | null;
  chatSettings: ChatSettings;
  fileTabs: FileTab[];
  activeFileTabId: string | null;
  inspectorTab: InspectorTab;
  inspectorCollapsed: boolean;
  entityTab: EntityTab;
  fileTree: FileTreeState;
  groupChoice: Record<string, string[]>;
  history: History;
  composer: ComposerState;
  /** Whether runs go to the real agent; null until the backend has said. */
  liveRuntime: boolean | null;
  busy: {
    packet: PacketAction | null;
    lifecycle: LifecycleAction | null;
    quickStart: boolean;
    run: boolean;
    intent: UpdateIntentDto | null;
    openIn: boolean;
  };
}

export interface PageActions {
  setNotice(notice: Notice | null): void;
  reload(): Promise<'ready' | 'preview' | 'stale'>;
  navigate(route: Route): void;
  openSettings(section: string): void;
  closeSettings(): void;
  openWorkbench(tab?: EntityTab): void;
  selectWorkspace(workspaceId: string): void;
  selectSession(sessionId: string | null): void;
  setRailCollapsed(collapsed: boolean): void;
  goBack(): void;
  goForward(): void;
  openCreateProject(): void;
  openNewTask(presetWorkspaceId?: string | null): void;
  createQuickStart(input: QuickStartInput): Promise<boolean>;
  startTask(workspaceId: string, prompt: string, keepOpen: boolean): Promise<boolean>;
  lifecycle(action: LifecycleAction, workspace: WorkspaceDto): Promise<boolean>;
  askRestore(workspace: WorkspaceDto): void;
  askDelete(workspace: WorkspaceDto): void;
  setInspectorTab(tab: InspectorTab): void;
  setInspectorCollapsed(collapsed: boolean): void;
  setEntityTab(tab: EntityTab): void;
  refreshFileTree(): void;
  openFile(path: string): void;
  activateFileTab(id: string | null): void;
  reveal(path: string): void;
  openExternal(app: string): void;
  copyText(text: string): void;
  selectPacket(packetId: string): void;
  toggleGroup(packetId: string, groupId: string): void;
  packetAction(action: PacketAction, packet: ReviewPacketSummaryDto): void;
  submitIntent(intent: UpdateIntentDto): void;
  dismissUpdate(): void;
  logOut(): void;
  setChatSettings(change: Partial<ChatSettings>): void;
  setComposerText(text: string): void;
  chooseModel(modelId: string): void;
  chooseEffort(effort: string): void;
  cycleEffort(): void;
  setRunMode(mode: RunMode): void;
  toggleFavourite(modelId: string): void;
  addAttachment(): void;
  newSession(): void;
  submitRun(): void;
  stopRun(runId: string): void;
  refreshRuns(workspaceId: string | null): void;
  setLiveRuntime(enabled: boolean): void;
}

export interface Page {
  state: PageState;
  actions: PageActions;
  selectedWorkspace: WorkspaceDto | null;
}

export const PageContext = createContext<Page | null>(null);

export function usePage(): Page {
  const page = useContext(PageContext);
  if (page === null) throw new Error('usePage outside the application frame');
  return page;
}
