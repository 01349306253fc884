export type Route = 'library' | 'workbench' | 'settings' | 'customize';

export interface HistoryEntry {
  route: Route;
  workspaceId: string | null;
  sessionId: string | null;
}

export interface History {
  entries: HistoryEntry[];
  index: number;
}

export const HISTORY_LIMIT = 64;

export const emptyHistory: History = { entries: [], index: -1 };

function sameEntry(a: HistoryEntry | undefined, b: HistoryEntry): boolean {
  return a !== undefined && a.route === b.route && a.workspaceId === b.workspaceId && a.sessionId === b.sessionId;
}

/**
 * Whether going back to `current` from `next` would land on `next` again, so
 * that Back would seem to do nothing: an entry without a workspace keeps the
 * selected one when restored, and a workbench entry without a session (the
 * workspace had none yet, or a new one was pending) opens a session of the
 * same workspace, which `next` then names.
 */
function restoresTo(current: HistoryEntry, next: HistoryEntry): boolean {
  if (current.route !== next.route) return false;
  if (current.workspaceId !== null && current.workspaceId !== next.workspaceId) return false;
  if (current.sessionId === next.sessionId) return true;
  return current.sessionId === null && next.route === 'workbench' && current.workspaceId === next.workspaceId;
}

/**
 * Records a place; forward entries are dropped and only the newest entries
 * are kept. A current entry that Back would only turn into the new place is
 * replaced by it, and so is one the place before it already is.
 */
export function pushHistory(history: History, entry: HistoryEntry): History {
  const current = history.entries[history.index];
  if (sameEntry(current, entry)) return history;
  let kept = history.entries.slice(0, history.index + 1);
  if (current !== undefined && restoresTo(current, entry)) kept = kept.slice(0, -1);
  if (sameEntry(kept[kept.length - 1], entry)) kept = kept.slice(0, -1);
  const entries = [...kept, entry].slice(-HISTORY_LIMIT);
  return { entries, index: entries.length - 1 };
}

export function canGoBack(history: History): boolean {
  return history.index > 0;
}

export function canGoForward(history: History): boolean {
  return history.index < history.entries.length - 1;
}

/** Moves by one step back (-1) or forward (+1); the entry to restore comes with it. */
export function stepHistory(history: History, delta: -1 | 1): { history: History; entry: HistoryEntry } | null {
  const index = history.index + delta;
  const entry = history.entries[index];
  if (entry === undefined) return null;
  return { history: { ...history, index }, entry };
}

/**
 * Drops every entry of a workspace that is gone (removed or deleted), so
 * that Back and Forward skip it; the current index stays on the entry it
 * was on, or on the nearest one before it.
 */
export function forgetWorkspace(history: History, workspaceId: string): History {
  const keep = (e: HistoryEntry) => e.workspaceId !== workspaceId;
  const entries = history.entries.filter(keep);
  if (entries.length === history.entries.length) return history;
  const before = history.entries.slice(0, history.index + 1).filter(keep).length;
  return { entries, index: Math.max(0, before - 1) - (entries.length === 0 ? 1 : 0) };
}
