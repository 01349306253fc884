// The rules that apply after every transition, across the slices: the store
// applies each transition through `apply`, so no transition has to repeat them.
import { pushHistory } from '../logic/history';
import type { HistoryEntry } from '../logic/history';
import { focusPacket } from '../logic/packets';
import { keptSession, workspaceSessions } from '../logic/sessions';
import type { PageState } from './state';

/** Where the page is, as the history records it. */
export function place(s: PageState): HistoryEntry {
  return { route: s.route, workspaceId: s.workspaces.selectedId, sessionId: s.runs.activeSessionId };
}

function samePlace(a: PageState, b: PageState): boolean {
  return a.route === b.route && a.workspaces.selectedId === b.workspaces.selectedId && a.runs.activeSessionId === b.runs.activeSessionId;
}

/**
 * On the workbench the active session follows the workspace's sessions,
 * the selected packet follows the packet list, and every new place is
 * recorded in the history, except by a move through the history itself.
 * A drawer belongs to the place it was opened on, and shuts when the page
 * moves on.
 */
export function settle(before: PageState, after: PageState): PageState {
  let s = after;
  const followed =
    before.runs.list === s.runs.list &&
    before.packets.list === s.packets.list &&
    before.route === s.route &&
    before.workspaces.selectedId === s.workspaces.selectedId &&
    before.runs.activeSessionId === s.runs.activeSessionId &&
    before.packets.selectedId === s.packets.selectedId &&
    before.composer.pendingNewSession === s.composer.pendingNewSession;
  if (!followed) {
    const id = s.workspaces.selectedId;
    if (s.route === 'workbench' && id !== null) {
      const kept = keptSession(workspaceSessions(s.runs.list, s.packets.list, id), s.runs.activeSessionId, s.composer.pendingNewSession);
      if (kept !== s.runs.activeSessionId) s = { ...s, runs: { ...s.runs, activeSessionId: kept } };
    }
    const focus = focusPacket(s.packets.list.filter((p) => p.workspaceId === id), s.packets.selectedId)?.packetId ?? null;
    if (focus !== s.packets.selectedId) s = { ...s, packets: { ...s.packets, selectedId: focus } };
  }
  if (!samePlace(before, s)) {
    if (s.history === before.history) s = { ...s, history: pushHistory(s.history, place(s)) };
    if (s.drawer !== null) s = { ...s, drawer: null };
  }
  return s;
}

/** One transition and the rules after it. */
export function apply(s: PageState, change: (s: PageState) => PageState): PageState {
  const next = change(s);
  return next === s ? s : settle(s, next);
}
