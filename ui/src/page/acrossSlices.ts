// The steps across the slices: every step that changes more than one slice, or a slice and the
// page state's own fields, written from the slices' own transitions and
// those of ./reducer. A step that stays inside one slice belongs to that
// slice's module instead (README.md draws the modules).
import type {
  HandoffOpenResp,
  HarnessCancelRunResp,
  HarnessStartRunResp,
  ReviewPacketSummaryDto,
  WorkspaceDto,
} from '../api';
import type { LoadedLists } from '../logic/fullLoad';
import { keptSelection, previewNotice } from '../logic/fullLoad';
import { forgetWorkspace, pushHistory, stepHistory } from '../logic/history';
import type { Route } from '../logic/history';
import { lifecycleNotice } from '../logic/lifecycle';
import type { LifecycleAction } from '../logic/lifecycle';
import { linkNewsOf } from '../bridge/link';
import { errorText } from '../logic/errorText';
import { lostNotice } from '../logic/runtime';
import type { LostState, Notice } from '../logic/runtime';
import { stopNotice } from '../logic/sessions';
import type { ChatLocation } from '../logic/storage';
import { SAMPLE_WORKSPACE_ID, samplePackets, sampleRuns, sampleWorkspaces } from '../preview/sample';
import { fileTabActivated, fileTabOpened, fileTabsClosed, fileTreeAsked } from './files';
import { STAGED_DETAIL, choiceCleared, packetNotice, packetSelected, packetsListed } from './packets';
import type { PacketAction } from './packets';
import { entityTabChosen, navigated, noticeShown, workbenchOpened } from './reducer';
import { runsListed, sessionChosen } from './runs';
import { place } from './settle';
import { inSlice } from './state';
import type { PageState } from './state';
import { deviceKeptPending, handoffOpened, keptPendingNotice } from './team';
import { workspaceAdded, workspaceChosen, workspacesListed } from './workspaces';

/**
 * How a full load ended: applied, replaced by the sample data, overtaken by
 * a newer one, or failed with the program's data kept as it was shown.
 */
export type LoadResult = 'ready' | 'preview' | 'stale' | 'kept';

/**
 * Selects a workspace. Another workspace closes the file tabs and the
 * session of the last one; the same one keeps them.
 */
function withWorkspace(s: PageState, workspaceId: string | null, sessionId: string | null = null): PageState {
  if (workspaceId === s.workspaces.selectedId) return s;
  return {
    ...s,
    workspaces: workspaceChosen(s.workspaces, workspaceId),
    files: fileTabsClosed(s.files),
    runs: sessionChosen(s.runs, sessionId),
  };
}

/** The three lists of a full load. */
function withLists(s: PageState, lists: LoadedLists): PageState {
  return {
    ...s,
    workspaces: workspacesListed(s.workspaces, lists.workspaces),
    packets: packetsListed(s.packets, lists.packets),
    runs: runsListed(s.runs, lists.runs),
  };
}

// ---- Routes and the history.

/**
 * "← Back" returns to the route settings were opened from. When the history
 * has that page just before this visit, it steps back to it, as the rail's
 * Back would: Forward then leads to Settings again, and Back past them,
 * where a new entry would make Back lead into Settings over and over.
 */
export function settingsClosed(s: PageState): PageState {
  const route = s.routeBeforeSettings === 'settings' ? 'workbench' : s.routeBeforeSettings;
  const { entries, index } = s.history;
  if (entries[index]?.route === 'settings' && entries[index - 1]?.route === route) return historyStepped(s, -1);
  return { ...s, route };
}

/** Back (-1) or Forward (+1): the entry's route, its workspace when it has one, and its session. */
export function historyStepped(s: PageState, delta: -1 | 1): PageState {
  const step = stepHistory(s.history, delta);
  if (step === null) return s;
  const { entry } = step;
  const moved = withWorkspace(s, entry.workspaceId ?? s.workspaces.selectedId, entry.sessionId);
  // Settings reached through the history return to the page before them there.
  const previous = step.history.entries[step.history.index - 1];
  const routeBeforeSettings = entry.route === 'settings' && previous !== undefined && previous.route !== 'settings' ? previous.route : s.routeBeforeSettings;
  return { ...moved, history: step.history, route: entry.route, runs: sessionChosen(moved.runs, entry.sessionId), routeBeforeSettings };
}

// ---- Workspaces: the full load, selection, quick start and lifecycle.

/**
 * The program behind the page is out of reach: what it gave stays shown,
 * and the notice says what happened and what brings it back.
 */
export function runtimeLost(s: PageState, state: LostState): PageState {
  if (s.runtime === state) return s;
  return { ...s, runtime: state, notFoundHere: false, notice: lostNotice(state) };
}

/** The stopped program has not come back at the page's address for a while: the notice says where else to look. */
export function runtimeNotFoundHere(s: PageState): PageState {
  if (s.runtime !== 'stopped' || s.notFoundHere) return s;
  return { ...s, notFoundHere: true, notice: lostNotice('stopped', true) };
}

/** Whether a failed load keeps the lists shown rather than the sample data. */
export function loadFailureKeeps(s: PageState, error: unknown): boolean {
  return s.programAnswered || linkNewsOf(error) === 'refused';
}

/**
 * A failed load. Once a program has given the page its data the lists stay:
 * a program out of reach is said as stopped or started again, and a program
 * that answered with an error leaves the page ready with that error. A
 * refused token means a program answers, so there is nothing to preview.
 * Only a page no program has answered shows the sample data, keeping a
 * sample selection.
 */
export function loadFailed(s: PageState, error: unknown): PageState {
  const news = linkNewsOf(error);
  if (news === 'refused') return runtimeLost(s, 'restarted');
  if (s.programAnswered) {
    if (news === 'unreachable') return runtimeLost(s, 'stopped');
    return { ...s, runtime: 'ready', notice: { tone: 'error', title: 'Matters not refreshed', detail: errorText(error) } };
  }
  const selected = s.workspaces.selectedId;
  const kept = sampleWorkspaces.some((w) => w.workspaceId === selected) ? selected : SAMPLE_WORKSPACE_ID;
  const sampled = withLists(withWorkspace(s, kept), { workspaces: sampleWorkspaces, packets: samplePackets, runs: sampleRuns });
  return { ...sampled, runtime: 'preview', notice: previewNotice(error) };
}

/**
 * The lists of a successful load. An empty list leads to the library; else
 * the selection is kept while listed, and a stored chat place (given on the
 * first load only) is reopened when its workspace is listed.
 */
export function workspacesLoaded(s: PageState, lists: LoadedLists, location: ChatLocation | null): PageState {
  const { workspaces } = lists;
  if (workspaces.length === 0) {
    return {
      ...withLists(withWorkspace(s, null), { workspaces: [], packets: [], runs: [] }),
      route: 'library',
      runtime: 'ready',
      programAnswered: true,
      notice: null,
    };
  }
  const listed = location !== null && workspaces.some((w) => w.workspaceId === location.workspaceId) ? location : null;
  const selected = listed
    ? { ...withWorkspace(s, listed.workspaceId, listed.sessionId), route: 'workbench' as Route }
    : withWorkspace(s, keptSelection(workspaces, s.workspaces.selectedId));
  return { ...withLists(selected, lists), runtime: 'ready', programAnswered: true, notice: null };
}

/**
 * Lists loaded afresh while the page stays ready (see `catchUp`): as a full
 * load leaves them, but the notice of what the person last did stands.
 */
export function listsCaughtUp(s: PageState, lists: LoadedLists): PageState {
  return { ...workspacesLoaded(s, lists, null), notice: s.notice };
}

/** Choosing a workspace in the rail ends a pending new session. */
export function workspaceSelected(s: PageState, workspaceId: string): PageState {
  const selected = withWorkspace(s, workspaceId);
  return { ...selected, composer: { ...selected.composer, pendingNewSession: false } };
}

/** A library row: the workspace, in the workbench at its overview. */
export function workspaceOpened(s: PageState, workspaceId: string): PageState {
  return workbenchOpened(workspaceSelected(s, workspaceId), 'overview');
}

/** The new workspace comes first; it replaces the sample data when that was shown. */
export function quickStartCreated(s: PageState, workspace: WorkspaceDto): PageState {
  const preview = s.runtime === 'preview';
  const selected = withWorkspace(s, workspace.workspaceId);
  return {
    ...selected,
    workspaces: workspaceAdded(selected.workspaces, workspace, preview),
    packets: preview ? packetsListed(selected.packets, []) : selected.packets,
    runs: preview ? runsListed(selected.runs, []) : selected.runs,
    route: 'workbench',
    runtime: 'ready',
    programAnswered: true,
    dialogs: { ...s.dialogs, createProject: false },
    notice: { tone: 'success', title: 'Workspace created', detail: 'Starter files are ready and your work stays on this device.' },
  };
}

/**
 * After a lifecycle action on `workspaceId` and its full load: the notice
 * (none over the preview's), and restore and delete close their
 * confirmation. A removed or deleted workspace has no files left to work
 * on, so it leaves the centre and the history.
 */
export function lifecycleFinished(
  s: PageState,
  action: LifecycleAction,
  workspaceId: string,
  warnings: readonly string[],
  load: LoadResult,
): PageState {
  const notice = load === 'preview' || load === 'kept' ? s.notice : lifecycleNotice(action, warnings);
  const confirmed = action === 'restore' || action === 'delete';
  const done = { ...s, notice, dialogs: confirmed ? { ...s.dialogs, restore: null, remove: null } : s.dialogs };
  return load === 'ready' && (action === 'remove' || action === 'delete') ? workspaceLeft(done, workspaceId) : done;
}

function workspaceLeft(s: PageState, workspaceId: string): PageState {
  const history = forgetWorkspace(s.history, workspaceId);
  if (s.workspaces.selectedId !== workspaceId) return { ...s, history };
  const next = s.workspaces.list.find((w) => w.workspaceId !== workspaceId)?.workspaceId ?? null;
  const left = { ...withWorkspace(s, next), route: s.route === 'workbench' ? ('library' as Route) : s.route };
  return { ...left, history: pushHistory(history, place(left)) };
}

// ---- Runs and sessions.

/** A started run: its thread is the active session, and a pending new session has ended. */
function started(s: PageState, answer: HarnessStartRunResp): PageState {
  return {
    ...s,
    runs: sessionChosen(runsListed(s.runs, answer.runs), answer.run.threadId),
    composer: { ...s.composer, pendingNewSession: false },
  };
}

/** A run started from the composer empties it. */
export function composerRunStarted(s: PageState, answer: HarnessStartRunResp): PageState {
  const next = started(s, answer);
  return { ...next, composer: { ...next.composer, text: '' } };
}

/** A run started from the new-task dialog opens its project's overview; the dialog stays only for "Create more". */
export function taskStarted(s: PageState, workspaceId: string, answer: HarnessStartRunResp, keepOpen: boolean): PageState {
  const next = started(withWorkspace(s, workspaceId, answer.run.threadId), answer);
  return {
    ...next,
    entityTab: 'overview',
    route: 'workbench',
    dialogs: keepOpen ? next.dialogs : { ...next.dialogs, newTask: null },
  };
}

export function runStopped(s: PageState, answer: HarnessCancelRunResp): PageState {
  return {
    ...s,
    runs: runsListed(s.runs, answer.runs),
    notice: stopNotice(answer.run),
  };
}

export function sessionSelected(s: PageState, sessionId: string): PageState {
  return {
    ...s,
    runs: sessionChosen(s.runs, sessionId),
    route: 'workbench',
    files: fileTabActivated(s.files, null),
    inspectorTab: 'all-files',
    composer: { ...s.composer, pendingNewSession: false },
  };
}

export function newSessionStarted(s: PageState): PageState {
  return {
    ...s,
    runs: sessionChosen(s.runs, null),
    files: fileTabActivated(s.files, null),
    inspectorTab: 'all-files',
    composer: { ...s.composer, pendingNewSession: true },
  };
}

// ---- Files: the tree of the workbench and the file tabs.

/**
 * The tree as the route, the runtime and the selection ask for it. A tree
 * left "loading" asks the caller for `workspace_file_tree`.
 */
export function fileTreeRefreshed(s: PageState): PageState {
  const shown = s.route === 'workbench' ? s.workspaces.selectedId : null;
  return inSlice('files', (f) => fileTreeAsked(f, shown, s.runtime))(s);
}

/** Opens a file tab (or activates the open one) in the inspector's file view; an empty path changes nothing. */
export function fileOpened(s: PageState, path: string): PageState {
  const files = fileTabOpened(s.files, path);
  return files === s.files ? s : { ...s, files, inspectorTab: 'all-files' };
}

export function fileTabShown(s: PageState, id: string | null): PageState {
  return { ...s, files: fileTabActivated(s.files, id), inspectorTab: 'all-files' };
}

// ---- Review packets.

/**
 * After a packet action and its full load: only a load that ended "ready"
 * reports, and an applied choice is cleared. `before` is the packet as it
 * was when the action started.
 */
export function packetActionFinished(
  s: PageState,
  action: PacketAction,
  before: ReviewPacketSummaryDto,
  chosen: readonly string[],
  load: LoadResult,
): PageState {
  if (load !== 'ready') return s;
  const { packetId } = before;
  const packets = action === 'applySelected' ? choiceCleared(s.packets, packetId) : s.packets;
  const undone = action === 'discard' && (before.status === 'applied' || before.status === 'partially_applied');
  return { ...s, packets, notice: packetNotice(action, chosen.length, undone) };
}

/** The workbench's Review tab, with `packetId` selected; without one the selection stays. */
export function reviewOpened(s: PageState, packetId: string | null): PageState {
  return entityTabChosen(packetId === null ? s : inSlice('packets', (p) => packetSelected(p, packetId))(s), 'review');
}

/** After a Customize action staged a packet and the full load ended: the packet in the workbench's Review tab. */
export function packetStaged(s: PageState, packetId: string): PageState {
  return reviewOpened(navigated(s, 'workbench'), packetId);
}

// ---- Team handoffs and pairing.

/** After an accept: the new packet list, the staged packet selected, the Review tab. */
export function handoffAccepted(s: PageState, packets: ReviewPacketSummaryDto[], stagedId: string | null): PageState {
  const notice: Notice = { tone: 'success', title: 'Review packet ready', detail: STAGED_DETAIL };
  return noticeShown(reviewOpened(inSlice('packets', (p) => packetsListed(p, packets))(s), stagedId), notice);
}

/** The preview's accept changes no files: the Review tab, and what it would have done. */
export function handoffAcceptPreviewed(s: PageState): PageState {
  const notice: Notice = { tone: 'success', title: 'Review packet ready', detail: 'Preview mode shows the handoff route without changing local files.' };
  return noticeShown(reviewOpened(s, null), notice);
}

/** An opened handoff, shown in the Team tab. */
export function handoffShown(s: PageState, opened: HandoffOpenResp): PageState {
  return entityTabChosen(inSlice('team', (t) => handoffOpened(t, opened))(s), 'team');
}

export function deviceLeftPending(s: PageState, deviceId: string): PageState {
  return noticeShown(inSlice('team', (t) => deviceKeptPending(t, deviceId))(s), keptPendingNotice(deviceId));
}
