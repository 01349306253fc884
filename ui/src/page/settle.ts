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
 * The screen the page shows, as a notice belongs to it: the route; on the
 * workbench its matter, its tab and what stands in its centre (the changes,
 * a file, or the tab's own view); in Settings the section; and the dialog
 * open over any of them.
 */
export function screenOf(s: PageState): string {
  const dialog = (Object.keys(s.dialogs) as (keyof PageState['dialogs'])[]).find((d) => s.dialogs[d] !== null && s.dialogs[d] !== false) ?? '';
  if (s.route === 'workbench') {
    const centre = s.inspectorTab === 'changes' ? 'changes' : (s.files.activeTabId ?? '');
    return JSON.stringify([s.route, s.workspaces.selectedId, s.entityTab, centre, dialog]);
  }
  if (s.route === 'settings') return JSON.stringify([s.route, s.settingsSection, dialog]);
  return JSON.stringify([s.route, dialog]);
}

/**
 * A notice belongs to the matter and the screen it was said on: a new one
 * takes the screen it comes on, and leaving that screen takes the notice
 * away, since what it told ("Workspace restored", a refusal) is not about
 * what stands there now. A notice of the whole page stays.
 */
function noticeKept(before: PageState, after: PageState): PageState {
  if (after.notice !== before.notice) {
    const noticeScreen = after.notice === null || after.notice.ofThePage === true ? null : screenOf(after);
    return noticeScreen === after.noticeScreen ? after : { ...after, noticeScreen };
  }
  if (after.noticeScreen === null || after.noticeScreen === screenOf(after)) return after;
  return { ...after, notice: null, noticeScreen: null };
}

/**
 * On the workbench the active session follows the workspace's sessions,
 * the selected packet follows the packet list, and every new place is
 * recorded in the history, except by a move through the history itself.
 * A drawer belongs to the place it was opened on, and shuts when the page
 * moves on; a notice goes when its screen is left.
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
  return noticeKept(before, s);
}

/** One transition and the rules after it. */
export function apply(s: PageState, change: (s: PageState) => PageState): PageState {
  const next = change(s);
  return next === s ? s : settle(s, next);
}
