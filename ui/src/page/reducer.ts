// Every change of the page state, as plain functions of the state before.
// The hooks call these through the store, which settles each result (the
// rules at the end of this file) before the views see it.
import type {
  HarnessAuthStatusResp,
  HarnessCancelRunResp,
  HarnessStartRunResp,
  ReviewPacketSummaryDto,
  UpdateIntentResp,
  UpdateStatusResp,
  WorkerRunDto,
  WorkspaceDto,
  WorkspaceFileTreeResp,
} from '../api';
import { chooseEffort, chooseModel, nextEffort } from '../logic/composer';
import type { RunMode } from '../logic/composer';
import { errorText } from '../logic/errorText';
import { fileTabId, isBinaryPath, lastSegment, normalisePath } from '../logic/files';
import { keptSelection, previewNotice } from '../logic/fullLoad';
import type { LoadedLists } from '../logic/fullLoad';
import { forgetWorkspace, pushHistory, stepHistory } from '../logic/history';
import type { HistoryEntry, Route } from '../logic/history';
import { lifecycleNotice } from '../logic/lifecycle';
import type { LifecycleAction } from '../logic/lifecycle';
import { focusPacket, toggleGroup } from '../logic/packets';
import type { Notice } from '../logic/runtime';
import { SAMPLE_WORKSPACE_ID, sampleFileText, sampleFileTree, samplePackets, sampleRuns, sampleWorkspaces } from '../logic/sample';
import { keptSession, mergeRuns, runStateText, workspaceSessions } from '../logic/sessions';
import type { ChatLocation, ChatSettings } from '../logic/storage';
import { dismiss, forgetDismissal, promptedUpdate } from '../logic/updatePrompt';
import { closedDialogs, emptyFileTree, idleBusy } from './state';
import type { Busy, BusyKey, Dialogs, EntityTab, FileTab, InspectorTab, PacketAction, PageState } from './state';

/** How a full load ended: applied, replaced by the sample data, or overtaken by a newer one. */
export type LoadResult = 'ready' | 'preview' | 'stale';

export function selectedWorkspace(s: PageState): WorkspaceDto | null {
  return s.workspaces.find((w) => w.workspaceId === s.selectedWorkspaceId) ?? null;
}

/**
 * Selects a workspace. Another workspace closes the file tabs and the
 * session of the last one; the same one keeps them.
 */
function withWorkspace(s: PageState, workspaceId: string | null, sessionId: string | null = null): PageState {
  if (workspaceId === s.selectedWorkspaceId) return s;
  return { ...s, selectedWorkspaceId: workspaceId, fileTabs: [], activeFileTabId: null, activeSessionId: sessionId };
}

// ---- The frame: notices, routes, history, panes, dialogs, busy markers.

export function noticeShown(s: PageState, notice: Notice | null): PageState {
  return { ...s, notice };
}

export function navigated(s: PageState, route: Route): PageState {
  return { ...s, route };
}

export function settingsOpened(s: PageState, section: string): PageState {
  const routeBeforeSettings = s.route === 'settings' ? s.routeBeforeSettings : s.route;
  return { ...s, route: 'settings', settingsSection: section, routeBeforeSettings };
}

/**
 * "← Back" returns to the route settings were opened from. When the history
 * holds that page just before this visit, it steps back to it, as the rail's
 * Back would: Forward then leads to Settings again, and Back past them,
 * where a new entry would make Back lead into Settings over and over.
 */
export function settingsClosed(s: PageState): PageState {
  const route = s.routeBeforeSettings === 'settings' ? 'workbench' : s.routeBeforeSettings;
  const { entries, index } = s.history;
  if (entries[index]?.route === 'settings' && entries[index - 1]?.route === route) return historyStepped(s, -1);
  return { ...s, route };
}

export function workbenchOpened(s: PageState, tab?: EntityTab): PageState {
  return { ...s, route: 'workbench', entityTab: tab ?? s.entityTab };
}

/** Back (-1) or Forward (+1): the entry's route, its workspace when it has one, and its session. */
export function historyStepped(s: PageState, delta: -1 | 1): PageState {
  const step = stepHistory(s.history, delta);
  if (step === null) return s;
  const { entry } = step;
  const moved = withWorkspace(s, entry.workspaceId ?? s.selectedWorkspaceId, entry.sessionId);
  // Settings reached through the history return to the page before them there.
  const previous = step.history.entries[step.history.index - 1];
  const routeBeforeSettings = entry.route === 'settings' && previous !== undefined && previous.route !== 'settings' ? previous.route : s.routeBeforeSettings;
  return { ...moved, history: step.history, route: entry.route, activeSessionId: entry.sessionId, routeBeforeSettings };
}

/**
 * The sidebar's toggle and its key: a rail that has room collapses or
 * expands where it stands; a folded one (../logic/panes) opens or shuts its
 * drawer and leaves the stored choice as it was.
 */
export function railToggled(s: PageState, folded: boolean): PageState {
  if (folded) return { ...s, drawer: s.drawer === 'rail' ? null : 'rail' };
  return { ...s, railCollapsed: !s.railCollapsed, drawer: null };
}

export function inspectorTabChosen(s: PageState, tab: InspectorTab): PageState {
  return { ...s, inspectorTab: tab };
}

/** "Show inspector" and "Hide inspector", as the rail's toggle does it. */
export function inspectorToggled(s: PageState, folded: boolean): PageState {
  if (folded) return { ...s, drawer: s.drawer === 'inspector' ? null : 'inspector' };
  return { ...s, inspectorCollapsed: !s.inspectorCollapsed, drawer: null };
}

export function drawerClosed(s: PageState): PageState {
  return s.drawer === null ? s : { ...s, drawer: null };
}

export function entityTabChosen(s: PageState, tab: EntityTab): PageState {
  return { ...s, entityTab: tab };
}

export function packetSelected(s: PageState, packetId: string): PageState {
  return { ...s, selectedPacketId: packetId };
}

export function createProjectOpened(s: PageState): PageState {
  return { ...s, dialogs: { ...s.dialogs, createProject: true, newTask: null } };
}

export function newTaskOpened(s: PageState, presetWorkspaceId: string | null): PageState {
  return { ...s, dialogs: { ...s.dialogs, newTask: { presetWorkspaceId } } };
}

export function restoreAsked(s: PageState, workspace: WorkspaceDto): PageState {
  return { ...s, dialogs: { ...s.dialogs, restore: workspace } };
}

export function deleteAsked(s: PageState, workspace: WorkspaceDto): PageState {
  return { ...s, dialogs: { ...s.dialogs, remove: workspace } };
}

export function dialogClosed(s: PageState, dialog: keyof Dialogs): PageState {
  return { ...s, dialogs: { ...s.dialogs, [dialog]: closedDialogs[dialog] } };
}

/** Marks what a family of actions is doing; the idle marker ends it. */
export function busyMarked<K extends BusyKey>(s: PageState, key: K, marker: Busy[K]): PageState {
  return { ...s, busy: { ...s.busy, [key]: marker } };
}

export function busyCleared(s: PageState, key: BusyKey): PageState {
  return busyMarked(s, key, idleBusy[key]);
}

// ---- Workspaces: the full load, selection, quick start and lifecycle.

export function loadStarted(s: PageState): PageState {
  return { ...s, runtime: 'loading' };
}

/** A failed load shows the sample data, keeping a sample selection. */
export function loadFailed(s: PageState, error: unknown): PageState {
  const kept = sampleWorkspaces.some((w) => w.workspaceId === s.selectedWorkspaceId) ? s.selectedWorkspaceId : SAMPLE_WORKSPACE_ID;
  return {
    ...withWorkspace(s, kept),
    workspaces: sampleWorkspaces,
    packets: samplePackets,
    runs: sampleRuns,
    runtime: 'preview',
    notice: previewNotice(error),
  };
}

/**
 * The lists of a successful load. An empty list leads to the library; else
 * the selection is kept while listed, and a stored chat place (given on the
 * first load only) is reopened when its workspace is listed.
 */
export function workspacesLoaded(s: PageState, lists: LoadedLists, location: ChatLocation | null): PageState {
  const { workspaces, packets, runs } = lists;
  if (workspaces.length === 0) {
    return { ...withWorkspace(s, null), workspaces: [], packets: [], runs: [], route: 'library', runtime: 'ready', notice: null };
  }
  const listed = location !== null && workspaces.some((w) => w.workspaceId === location.workspaceId) ? location : null;
  const selected = listed
    ? { ...withWorkspace(s, listed.workspaceId, listed.sessionId), route: 'workbench' as Route }
    : withWorkspace(s, keptSelection(workspaces, s.selectedWorkspaceId));
  return { ...selected, workspaces, packets, runs, runtime: 'ready', notice: null };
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
  return {
    ...withWorkspace(s, workspace.workspaceId),
    workspaces: [workspace, ...(preview ? [] : s.workspaces.filter((w) => w.workspaceId !== workspace.workspaceId))],
    packets: preview ? [] : s.packets,
    runs: preview ? [] : s.runs,
    route: 'workbench',
    runtime: 'ready',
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
  const notice = load === 'preview' ? s.notice : lifecycleNotice(action, warnings);
  const confirmed = action === 'restore' || action === 'delete';
  const done = { ...s, notice, dialogs: confirmed ? { ...s.dialogs, restore: null, remove: null } : s.dialogs };
  return load === 'ready' && (action === 'remove' || action === 'delete') ? workspaceLeft(done, workspaceId) : done;
}

function workspaceLeft(s: PageState, workspaceId: string): PageState {
  const history = forgetWorkspace(s.history, workspaceId);
  if (s.selectedWorkspaceId !== workspaceId) return { ...s, history };
  const next = s.workspaces.find((w) => w.workspaceId !== workspaceId)?.workspaceId ?? null;
  const left = { ...withWorkspace(s, next), route: s.route === 'workbench' ? ('library' as Route) : s.route };
  return { ...left, history: pushHistory(history, place(left)) };
}

// ---- Runs and sessions.

/** A refresh's answer replaces the runs of its workspace, or all runs when it covered all. */
export function runsRefreshed(s: PageState, workspaceId: string | null, runs: readonly WorkerRunDto[]): PageState {
  return { ...s, runs: mergeRuns(s.runs, workspaceId, runs) };
}

/** A started run: its thread is the active session, and a pending new session has ended. */
function started(s: PageState, answer: HarnessStartRunResp): PageState {
  return {
    ...s,
    runs: answer.runs,
    activeSessionId: answer.run.threadId,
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
    runs: answer.runs,
    notice: { tone: 'success', title: 'Run stopped', detail: `${answer.run.runId} is ${runStateText(answer.run.state)}.` },
  };
}

export function sessionSelected(s: PageState, sessionId: string): PageState {
  return {
    ...s,
    activeSessionId: sessionId,
    route: 'workbench',
    activeFileTabId: null,
    inspectorTab: 'all-files',
    composer: { ...s.composer, pendingNewSession: false },
  };
}

export function newSessionStarted(s: PageState): PageState {
  return {
    ...s,
    activeSessionId: null,
    activeFileTabId: null,
    inspectorTab: 'all-files',
    composer: { ...s.composer, pendingNewSession: true },
  };
}

// ---- The composer's choices.

export function composerTextChanged(s: PageState, text: string): PageState {
  return { ...s, composer: { ...s.composer, text } };
}

/** A model the harness cannot run is refused with a warning. */
export function modelChosen(s: PageState, modelId: string): PageState {
  const outcome = chooseModel(s.composer, modelId);
  if (outcome.warning) return { ...s, notice: outcome.warning };
  return { ...s, composer: { ...s.composer, ...outcome.choice } };
}

/** An effort the model cannot take becomes "max", with a warning. */
export function effortChosen(s: PageState, effort: string): PageState {
  const outcome = chooseEffort(s.composer, effort);
  return { ...s, notice: outcome.warning ?? s.notice, composer: { ...s.composer, ...outcome.choice } };
}

export function effortCycled(s: PageState): PageState {
  return { ...s, composer: { ...s.composer, effort: nextEffort(s.composer) } };
}

export function runModeChosen(s: PageState, runMode: RunMode): PageState {
  return { ...s, composer: { ...s.composer, runMode } };
}

export function favouriteToggled(s: PageState, modelId: string): PageState {
  const { favourites } = s.composer;
  const next = favourites.includes(modelId) ? favourites.filter((id) => id !== modelId) : [...favourites, modelId];
  return { ...s, composer: { ...s.composer, favourites: next } };
}

export function attachmentAdded(s: PageState): PageState {
  return { ...s, composer: { ...s.composer, attached: s.composer.attached + 1 } };
}

// ---- Files: the tree of the workbench and the file tabs.

/**
 * The tree as the route, the runtime and the selection ask for it. A tree
 * left "loading" asks the caller for `workspace_file_tree`.
 */
export function fileTreeRefreshed(s: PageState): PageState {
  const id = s.selectedWorkspaceId;
  if (s.route !== 'workbench' || id === null) return { ...s, fileTree: emptyFileTree };
  if (s.runtime === 'preview') return { ...s, fileTree: { ...emptyFileTree, workspaceId: id, root: sampleFileTree } };
  if (s.runtime !== 'ready') return s.fileTree.workspaceId === id ? s : { ...s, fileTree: emptyFileTree };
  return { ...s, fileTree: { ...s.fileTree, workspaceId: id, loading: true, error: null } };
}

export function fileTreeLoaded(s: PageState, workspaceId: string, answer: WorkspaceFileTreeResp): PageState {
  return { ...s, fileTree: { ...emptyFileTree, workspaceId, root: answer.root, truncated: answer.truncated } };
}

export function fileTreeFailed(s: PageState, workspaceId: string, error: unknown): PageState {
  return { ...s, fileTree: { ...emptyFileTree, workspaceId, error: errorText(error) } };
}

/** Opens a file tab (or activates the open one) in the state "loading"; an empty path changes nothing. */
export function fileOpened(s: PageState, rawPath: string): PageState {
  const path = normalisePath(rawPath);
  if (path === '') return s;
  const id = fileTabId(path);
  const open = s.fileTabs.some((t) => t.id === id);
  const tab: FileTab = { id, path, name: lastSegment(path), state: 'loading', file: null, error: '' };
  return { ...s, inspectorTab: 'all-files', activeFileTabId: id, fileTabs: open ? s.fileTabs : [...s.fileTabs, tab] };
}

export function fileTabFilled(s: PageState, id: string, change: Partial<FileTab>): PageState {
  return { ...s, fileTabs: s.fileTabs.map((t) => (t.id === id ? { ...t, ...change } : t)) };
}

/** The preview's stand-in for a file: sample text that names the path, or a binary file. */
export function sampleFile(path: string): Partial<FileTab> {
  const binary = isBinaryPath(path);
  const name = lastSegment(path);
  return {
    state: 'ready',
    file: { path, name, kind: binary ? 'binary' : 'text', text: binary ? null : sampleFileText(path), sizeBytes: 0, truncated: false, uiState: 'success' },
  };
}

export function fileTabActivated(s: PageState, id: string | null): PageState {
  return { ...s, activeFileTabId: id, inspectorTab: 'all-files' };
}

// ---- Review packets.

export function groupToggled(s: PageState, packetId: string, groupId: string): PageState {
  return { ...s, groupChoice: { ...s.groupChoice, [packetId]: toggleGroup(s.groupChoice[packetId] ?? [], groupId) } };
}

export const packetFailureTitles: Record<PacketAction, string> = {
  apply: 'Review stayed pending',
  applySelected: 'Selected changes stayed pending',
  discard: 'Review not discarded',
};

function packetNotice(action: PacketAction, chosen: number, undone: boolean): Notice {
  switch (action) {
    case 'apply':
      return { tone: 'success', title: 'Review applied', detail: 'A recoverable state was recorded before and after the operation.' };
    case 'applySelected':
      return { tone: 'success', title: 'Selected changes applied', detail: `${chosen} review sections were applied through the packet gate.` };
    case 'discard':
      // Discarding an applied packet puts its files back; "remains" would say nothing changed.
      return undone
        ? { tone: 'success', title: 'Review discarded', detail: 'Its applied changes were undone: the workspace is back at the recovery point recorded before Apply.' }
        : { tone: 'success', title: 'Review discarded', detail: 'Workspace state remains at the last safe recovery point.' };
  }
}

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
  const groupChoice = action === 'applySelected' ? { ...s.groupChoice, [packetId]: [] } : s.groupChoice;
  const undone = action === 'discard' && (before.status === 'applied' || before.status === 'partially_applied');
  return { ...s, groupChoice, notice: packetNotice(action, chosen.length, undone) };
}

// ---- The update prompt.

/** A new status; a download that failed while its notice still says it is under way replaces that notice. */
export function updateStatusChanged(s: PageState, updateStatus: UpdateStatusResp | null): PageState {
  if (updateStatus === s.updateStatus) return s;
  const failure = updateStatus?.installFailure ?? null;
  const failedNow = failure !== null && failure !== (s.updateStatus?.installFailure ?? null);
  if (!failedNow || s.notice?.title !== DOWNLOADING_TITLE) return { ...s, updateStatus };
  return { ...s, updateStatus, notice: { tone: 'error', title: 'Update not installed', detail: failure } };
}

/** Hides the prompted update for a day. */
export function updateDismissed(s: PageState, nowMs: number): PageState {
  const update = promptedUpdate(s.updateStatus, s.dismissals, nowMs);
  return update === null ? s : { ...s, dismissals: dismiss(update, s.dismissals, nowMs) };
}

export function intentAnswered(s: PageState, answer: UpdateIntentResp): PageState {
  return { ...s, updateStatus: answer.status, notice: intentNotice(answer) };
}

const DOWNLOADING_TITLE = 'Update downloading';

/**
 * What an answered intent says. With the live updater the download has only
 * begun when the answer comes, so nothing is announced as started: a failed
 * download comes back through `update_status` and the prompt shows it.
 */
export function intentNotice(answer: UpdateIntentResp): Notice {
  if (answer.outcome === 'pendingIdle') return { tone: 'info', title: 'Update queued', detail: 'It will start after active runs finish.' };
  if (!answer.status.liveUpdaterEnabled) {
    return { tone: 'success', title: 'Update started', detail: 'Offline validation is ready; signed publication remains gated.' };
  }
  const version = answer.status.available?.version ?? '';
  const what = version === '' ? 'The update' : `tavrins ${version}`;
  return { tone: 'info', title: DOWNLOADING_TITLE, detail: `${what} is being downloaded; it is installed only once its signature is verified.` };
}

export interface CheckResult {
  status: string;
  message: string;
  version?: string | null;
}

/** A finished update check: an announced version is shown again; the others report as notices. */
export function checkResultReceived(s: PageState, result: CheckResult): PageState {
  switch (result.status) {
    case 'available': {
      const dismissals = forgetDismissal(result.version, s.dismissals);
      return dismissals === null ? s : { ...s, dismissals };
    }
    case 'upToDate':
      return { ...s, notice: { tone: 'success', title: "You're up to date!", detail: result.message } };
    case 'error':
      return { ...s, notice: { tone: 'warning', title: 'Check for updates', detail: result.message } };
    default:
      return s;
  }
}

// ---- Settings and the account.

export function chatSettingsChanged(s: PageState, change: Partial<ChatSettings>): PageState {
  return { ...s, chatSettings: { ...s.chatSettings, ...change } };
}

export function toolCallsToggled(s: PageState): PageState {
  return chatSettingsChanged(s, { dontCollapseToolCalls: !s.chatSettings.dontCollapseToolCalls });
}

export function liveRuntimeKnown(s: PageState, enabled: boolean): PageState {
  return { ...s, liveRuntime: enabled };
}

/** The account probe names the account; a result without a name or label keeps the one shown. */
export function accountProbed(s: PageState, answer: HarnessAuthStatusResp): PageState {
  const { accountName, accountLabel, accountAvatar } = answer;
  return {
    ...s,
    account: {
      label: accountName || accountLabel || s.account.label,
      email: accountLabel?.includes('@') ? accountLabel : s.account.email,
      avatar: accountAvatar ?? s.account.avatar,
    },
  };
}

export function developerLogged(s: PageState, line: string): PageState {
  return { ...s, developerLog: line };
}

// ---- Settling: the rules that hold after every transition.

function place(s: PageState): HistoryEntry {
  return { route: s.route, workspaceId: s.selectedWorkspaceId, sessionId: s.activeSessionId };
}

function samePlace(a: PageState, b: PageState): boolean {
  return a.route === b.route && a.selectedWorkspaceId === b.selectedWorkspaceId && a.activeSessionId === b.activeSessionId;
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
    before.runs === s.runs &&
    before.packets === s.packets &&
    before.route === s.route &&
    before.selectedWorkspaceId === s.selectedWorkspaceId &&
    before.activeSessionId === s.activeSessionId &&
    before.selectedPacketId === s.selectedPacketId &&
    before.composer.pendingNewSession === s.composer.pendingNewSession;
  if (!followed) {
    const id = s.selectedWorkspaceId;
    if (s.route === 'workbench' && id !== null) {
      const kept = keptSession(workspaceSessions(s.runs, s.packets, id), s.activeSessionId, s.composer.pendingNewSession);
      if (kept !== s.activeSessionId) s = { ...s, activeSessionId: kept };
    }
    const focus = focusPacket(s.packets.filter((p) => p.workspaceId === id), s.selectedPacketId)?.packetId ?? null;
    if (focus !== s.selectedPacketId) s = { ...s, selectedPacketId: focus };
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
