import type { ReviewPacketSummaryDto, WorkerRunDto } from '../api';
import { changeCount } from './packets';
import { counted } from './counts';
import type { Notice } from './runtime';

export interface Session {
  id: string;
  title: string;
  detail: string;
  changeCount: number | null;
  changeStat: string | null;
}

/** "inProgress" reads "running", an unnamed state is split into lower-case words. */
export function runStateText(state: string): string {
  switch (state) {
    case 'created':
      return 'idle';
    case 'inProgress':
      return 'running';
    case 'waitingForApproval':
      return 'waiting-approval';
    case 'completed':
      return 'done';
    case 'noChanges':
      return 'no-changes';
    default:
      return state.replace(/([A-Z])/g, ' $1').toLowerCase();
  }
}

/** In the order the runs were started: the start sequence, which a clock set back cannot reorder, then the start time. */
function byStart(a: WorkerRunDto, b: WorkerRunDto): number {
  const s = (a.startSequence ?? 0) - (b.startSequence ?? 0);
  if (s !== 0) return s;
  const d = (a.startedAtMs || 0) - (b.startedAtMs || 0);
  if (d !== 0) return d;
  return a.runId < b.runId ? -1 : a.runId > b.runId ? 1 : 0;
}

/** The threads of a workspace's runs, in the order of their first run. */
export function workspaceSessions(
  runs: readonly WorkerRunDto[],
  packets: readonly ReviewPacketSummaryDto[],
  workspaceId: string,
): Session[] {
  const threads = new Map<string, WorkerRunDto[]>();
  for (const run of runs.filter((r) => r.workspaceId === workspaceId).sort(byStart)) {
    const list = threads.get(run.threadId) ?? [];
    list.push(run);
    threads.set(run.threadId, list);
  }
  const own = packets.filter((p) => p.workspaceId === workspaceId);
  return [...threads].map(([id, list]) => {
    const first = list[0] as WorkerRunDto;
    const last = list[list.length - 1] as WorkerRunDto;
    const withPacket = [...list]
      .reverse()
      .map((r) => own.find((p) => p.packetId === r.closeout?.reviewPacketId))
      .find((p) => p !== undefined);
    const count = withPacket ? changeCount(withPacket) : null;
    return {
      id,
      title: first.title,
      detail: `${last.harnessId} · ${runStateText(last.state)}`,
      changeCount: count,
      changeStat: count === null ? null : counted(count, 'change'),
    };
  });
}

/** A closeout's duration in the roster: ms below a second, seconds below a minute, else minutes. */
export function rosterDuration(ms: number): string {
  if (ms < 1000) return `${ms} ms`;
  if (ms < 60_000) return `${Math.floor(ms / 1000)} sec`;
  return `${Math.floor(ms / 60_000)} min`;
}

const two = (n: number) => String(n).padStart(2, '0');

/**
 * When a run started, as the roster shows it: the local time of day
 * ("14:05:03"), with the date before it for a run of another day
 * ("2026-12-16 09:30:00"); null for a run that gives no start.
 */
export function runStartText(startedAtMs: number | undefined, now: number): string | null {
  if (startedAtMs === undefined || startedAtMs <= 0) return null;
  const at = new Date(startedAtMs);
  const time = `${two(at.getHours())}:${two(at.getMinutes())}:${two(at.getSeconds())}`;
  if (at.toDateString() === new Date(now).toDateString()) return time;
  return `${at.getFullYear()}-${two(at.getMonth() + 1)}-${two(at.getDate())} ${time}`;
}

/**
 * A run as a person tells it from the others: by its title and when it
 * started, as the roster shows them, never by the program's ids.
 */
export function runLabel(run: { readonly title: string; readonly startedAtMs?: number }, now: number): string {
  const title = run.title.trim() === '' ? 'Run' : run.title.trim();
  const started = runStartText(run.startedAtMs, now);
  return started === null ? title : `${title}, started ${started}`;
}

/**
 * The texts of a closeout in the roster: its summary, then its result text.
 * The offline replay often answers with one text in both, and a card that
 * says it twice reads as two results.
 */
export function closeoutTexts(summary: string | null, resultText: string | null): string[] {
  const texts = [summary, resultText].map((t) => t?.trim() ?? '').filter((t) => t !== '');
  return texts.length === 2 && texts[0] === texts[1] ? texts.slice(1) : texts;
}

/** The session the workbench keeps: the chosen one while it exists, else the last; none while a new one is pending. */
export function keptSession(sessions: readonly Session[], activeId: string | null, pendingNew: boolean): string | null {
  if (pendingNew || sessions.length === 0) return activeId;
  if (sessions.some((s) => s.id === activeId)) return activeId;
  return sessions[sessions.length - 1]?.id ?? null;
}

/** The runs the workbench shows: the active thread's, or every run of the workspace when it has none. */
export function shownRuns(runs: readonly WorkerRunDto[], workspaceId: string, sessionId: string | null): WorkerRunDto[] {
  const own = runs.filter((r) => r.workspaceId === workspaceId);
  if (sessionId === null) return own;
  const thread = own.filter((r) => r.threadId === sessionId);
  return thread.length > 0 ? thread : own;
}

/** The runs the chat shows: none for a pending new session, else the active session's, or the first session's. */
export function chatRuns(
  runs: readonly WorkerRunDto[],
  sessions: readonly Session[],
  workspaceId: string,
  sessionId: string | null,
  pendingNew: boolean,
): WorkerRunDto[] {
  if (pendingNew) return [];
  const id = sessionId ?? sessions[0]?.id ?? null;
  if (id === null) return [];
  return runs.filter((r) => r.workspaceId === workspaceId && r.threadId === id).sort(byStart);
}

/** The session tabs shown: the first four, or the first three and the active one past them. */
export function shownSessions(sessions: readonly Session[], activeId: string | null): Session[] {
  const shown = sessions.slice(0, 4);
  const active = sessions.find((s) => s.id === activeId);
  return active && !shown.includes(active) ? [...shown.slice(0, 3), active] : shown;
}

/** A refresh's answer replaces the runs of its workspace, or every run when it covered all. */
export function mergeRuns(runs: readonly WorkerRunDto[], workspaceId: string | null, fresh: readonly WorkerRunDto[]): WorkerRunDto[] {
  if (workspaceId === null) return [...fresh];
  return [...runs.filter((r) => r.workspaceId !== workspaceId), ...fresh.filter((r) => r.workspaceId === workspaceId)];
}

/**
 * The notice after a stop was asked for, from the run as the program then
 * gave it. A run can end on its own between the page's last listing and the
 * stop, so a stop that found it done says that, not that it stopped it. The
 * run is named by its title, as the chat and the live region name it.
 */
export function stopNotice(run: { readonly runId: string; readonly title: string; readonly state: string; readonly active: boolean }): Notice {
  const name = `"${run.title}"`;
  if (run.active) return { tone: 'info', title: 'Stopping run', detail: `${name} is stopping.` };
  // The notice tells how the run ended, which the live region then says once.
  const endOfRun = run.runId;
  switch (run.state) {
    case 'interrupted':
      return { tone: 'success', title: 'Run stopped', detail: `${name} was stopped.`, endOfRun };
    case 'completed':
    case 'noChanges':
      return { tone: 'info', title: 'Run already finished', detail: `${name} had finished before it could be stopped.`, endOfRun };
    case 'failed':
      return { tone: 'info', title: 'Run already ended', detail: `${name} had failed before it could be stopped.`, endOfRun };
    default:
      return { tone: 'info', title: 'Run not running', detail: `${name} is ${runStateText(run.state)}.` };
  }
}
