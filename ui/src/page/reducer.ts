// The transitions of the page state's own fields (the frame, the composer,
// the update prompt, the settings and the account), as plain functions of
// the state before. A change that also touches a slice is a move of
// ./acrossSlices; the store settles every result (./settle) before the views see it.
import type { HarnessAuthStatusResp, UpdateIntentResp, UpdateStatusResp, WorkspaceDto } from '../api';
import { chooseEffort, chooseModel, nextEffort } from '../logic/composer';
import type { RunMode } from '../logic/composer';
import type { Route } from '../logic/history';
import { isLost } from '../logic/runtime';
import type { Notice } from '../logic/runtime';
import type { AuthMode } from '../logic/settings';
import type { ChatSettings } from '../logic/storage';
import { dismiss, forgetDismissal, promptedUpdate } from '../logic/updatePrompt';
import { closedDialogs, idleBusy } from './state';
import type { Busy, BusyKey, Dialogs, EntityTab, HarnessSettings, InspectorTab, PageState } from './state';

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

export function workbenchOpened(s: PageState, tab?: EntityTab): PageState {
  return { ...s, route: 'workbench', entityTab: tab ?? s.entityTab };
}

/**
 * The sidebar's toggle and its key: a rail the window has space for
 * collapses or expands in place; a folded one (../logic/panes) opens or
 * shuts its drawer and leaves the stored choice as it was.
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

// ---- The full load.

/** A load begun while the program is lost keeps saying so until the program answers. */
export function loadStarted(s: PageState): PageState {
  return isLost(s.runtime) ? s : { ...s, runtime: 'loading' };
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

export function harnessSettingsChanged(s: PageState, change: Partial<HarnessSettings>): PageState {
  return { ...s, harnessSettings: { ...s.harnessSettings, ...change } };
}

export function authModeChosen(s: PageState, harnessId: string, mode: AuthMode): PageState {
  return harnessSettingsChanged(s, { authModes: { ...s.harnessSettings.authModes, [harnessId]: mode } });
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
