// Small records for the page's tests: a state at start, and the workspace,
// run and packet rows the tests put into it.
import type { CommandResult, HarnessStartRunResp, ReviewPacketSummaryDto, WorkerRunDto, WorkspaceDto } from '../api';
import { packetRecord, runRecord } from '../logic/fixtures';
import { defaultChatSettings } from '../logic/storage';
import { initialState } from './state';
import type { PageState, Slices } from './state';

/** Fields of the page state to set; a slice names only the fields it changes. */
export type StateChange = { [K in keyof PageState]?: K extends keyof Slices ? Partial<Slices[K]> : PageState[K] };

export const sliceKeys: Record<keyof Slices, true> = { workspaces: true, foldersWithoutRows: true, packets: true, runs: true, files: true, customize: true, team: true, table: true };

/** `s` with `change` laid over it, each slice field by field. */
export function changed(s: PageState, change: StateChange): PageState {
  const next: Record<string, unknown> = { ...s };
  for (const [key, value] of Object.entries(change)) {
    next[key] = key in sliceKeys ? { ...(s[key as keyof Slices] as object), ...(value as object) } : value;
  }
  return next as unknown as PageState;
}

export function startState(change: StateChange = {}): PageState {
  const stored = { chatSettings: defaultChatSettings, railCollapsed: false, dismissals: {}, harnessSettings: { authModes: {}, executablePath: '', chromeEnabled: false } };
  return changed(initialState(stored), change);
}

/** The state once a load has listed these workspaces, the first one selected. */
export function readyState(workspaces: WorkspaceDto[], change: StateChange = {}): PageState {
  const listed = startState({ runtime: 'ready', programAnswered: true, workspaces: { list: workspaces, selectedId: workspaces[0]?.workspaceId ?? null } });
  return changed(listed, change);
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
