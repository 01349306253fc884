// Small records for the page's tests: a state at start, and the workspace,
// run and packet rows the tests put into it.
import type { CommandResult, HarnessStartRunResp, ReviewPacketSummaryDto, WorkerRunDto, WorkspaceDto } from '../api';
import { packetRecord, runRecord } from '../logic/fixtures';
import { defaultChatSettings } from '../logic/storage';
import { initialState } from './state';
import type { PageState } from './state';

export function startState(change: Partial<PageState> = {}): PageState {
  return { ...initialState({ chatSettings: defaultChatSettings, railCollapsed: false, dismissals: {} }), ...change };
}

/** The state once a load has listed these workspaces, the first one selected. */
export function readyState(workspaces: WorkspaceDto[], change: Partial<PageState> = {}): PageState {
  return startState({ runtime: 'ready', workspaces, selectedWorkspaceId: workspaces[0]?.workspaceId ?? null, ...change });
}

export const ws = (workspaceId: string, state = 'active'): WorkspaceDto => ({
  workspaceId,
  displayName: `Name ${workspaceId}`,
  state,
  managedPath: `/managed/${workspaceId}`,
  initialCheckpointId: 'c0',
  sourceMode: 'copy-in',
});

export const run = (runId: string, workspaceId: string, threadId: string, startedAtMs: number, change: Partial<WorkerRunDto> = {}): WorkerRunDto =>
  runRecord({ runId, workspaceId, threadId, startedAtMs, ...change });

export const packet = (packetId: string, workspaceId: string, status = 'ready_for_review'): ReviewPacketSummaryDto =>
  packetRecord({ packetId, workspaceId, status });

export const startAnswer = (started: WorkerRunDto, runs: WorkerRunDto[] = [started]): HarnessStartRunResp => ({
  runId: started.runId,
  eventChannel: null,
  run: started,
  runs,
  uiState: 'success',
});

export const ok = <T>(data: T): Promise<CommandResult<T>> => Promise.resolve({ status: 'ok', data });

export const refused = <T>(kind: string): Promise<CommandResult<T>> => Promise.resolve({ status: 'error', error: { kind } });
