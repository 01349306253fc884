// The runs slice: the listed runs and the active session (the thread of one
// of them), with its transitions, each a function of the slice alone. The
// steps that also move the route, the file tabs or the composer are in
// ./acrossSlices; the rule that keeps the active session among the workspace's
// sessions is in ./settle.
import type { WorkerRunDto } from '../api';
import { mergeRuns } from '../logic/sessions';

export interface RunsState {
  list: WorkerRunDto[];
  /** The thread shown in the chat, or null for none (or a new session that has not started yet). */
  activeSessionId: string | null;
}

export const initialRuns: RunsState = { list: [], activeSessionId: null };

export function runsListed(r: RunsState, list: WorkerRunDto[]): RunsState {
  return { ...r, list };
}

/** A refresh's answer replaces the runs of its workspace, or all runs when it covered all. */
export function runsRefreshed(r: RunsState, workspaceId: string | null, runs: readonly WorkerRunDto[]): RunsState {
  return { ...r, list: mergeRuns(r.list, workspaceId, runs) };
}

export function sessionChosen(r: RunsState, activeSessionId: string | null): RunsState {
  return r.activeSessionId === activeSessionId ? r : { ...r, activeSessionId };
}
