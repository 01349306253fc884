import { useEffect, useMemo } from 'react';
import * as api from '../api';
import type { HarnessStartRunResp, WorkerRunDto } from '../api';
import { HARNESS_ID, isAllowedFor, modelById } from '../logic/composer';
import type { RunMode } from '../logic/composer';
import { unwrap } from '../logic/unwrap';
import { useBackendEvent } from './events';
import { composerRunStarted, newSessionStarted, runStopped, sessionSelected, taskStarted } from './acrossSlices';
import { attachmentAdded, composerTextChanged, effortChosen, effortCycled, favouriteToggled, modelChosen, runModeChosen } from './reducer';
import { runsRefreshed } from './runs';
import type { PageState } from './state';
import type { PageStore } from './store';
import { useSelect } from './store';

export type RunCommands = Pick<typeof api, 'harnessStartRun' | 'harnessCancelRun' | 'harnessListRuns'>;

const RUN_REFRESH_DELAY_MS = 300;
/** How often a run that is still active is listed again. */
export const RUN_FOLLOW_INTERVAL_MS = 1000;

export interface RunActions {
  /** The composer's send: its checks, then a run in the active session. */
  submit(): void;
  /** The new-task dialog's create: a run in a new session of the given project. */
  startTask(workspaceId: string, prompt: string, keepOpen: boolean): Promise<boolean>;
  stop(runId: string): void;
  /** The runs of one workspace, or of all with null; only while the runtime is ready. */
  refresh(workspaceId: string | null): void;
  /**
   * Lists the workspace's runs 300 ms from now, and again while one of them
   * is active: the program moves a run on only when it is listed, so a run
   * nobody lists never ends. One follower per workspace.
   */
  follow(workspaceId: string): void;
  newSession(): void;
  selectSession(sessionId: string): void;
}

export interface ComposerActions {
  setText(text: string): void;
  chooseModel(modelId: string): void;
  chooseEffort(effort: string): void;
  cycleEffort(): void;
  setRunMode(mode: RunMode): void;
  toggleFavourite(modelId: string): void;
  addAttachment(): void;
}

export function runActions(store: PageStore, commands: RunCommands): RunActions {
  const refresh = (workspaceId: string | null) => {
    if (store.state.runtime !== 'ready') return;
    unwrap(commands.harnessListRuns({ workspaceId }))
      .then((answer) => store.updateSlice('runs', (r) => runsRefreshed(r, workspaceId, answer.runs)))
      .catch((error: unknown) => store.fail('Run status unavailable', error));
  };

  const followed = new Set<string>();
  const follow = (workspaceId: string) => {
    if (followed.has(workspaceId)) return;
    followed.add(workspaceId);
    const listAfter = (delay: number) =>
      setTimeout(() => {
        if (store.state.runtime !== 'ready') {
          followed.delete(workspaceId);
          return;
        }
        unwrap(commands.harnessListRuns({ workspaceId }))
          .then((answer) => {
            store.updateSlice('runs', (r) => runsRefreshed(r, workspaceId, answer.runs));
            if (answer.runs.some((r) => r.active)) listAfter(RUN_FOLLOW_INTERVAL_MS);
            else followed.delete(workspaceId);
          })
          .catch((error: unknown) => {
            followed.delete(workspaceId);
            store.fail('Run status unavailable', error);
          });
      }, delay);
    listAfter(RUN_REFRESH_DELAY_MS);
  };

  /**
   * Starts a run with the composer's choices: the one call of the composer
   * and the new-task dialog. Each caller names its own failure and its own
   * change of the page on success.
   */
  const startRun = async (
    request: { workspaceId: string; prompt: string; threadId: string | null },
    failure: string,
    started: (s: PageState, answer: HarnessStartRunResp) => PageState,
  ): Promise<boolean> => {
    const done = await store.withBusy('run', true, async () => {
      const { composer } = store.state;
      try {
        const answer = await unwrap(
          commands.harnessStartRun({
            workspaceId: request.workspaceId,
            harnessId: HARNESS_ID,
            modelId: composer.modelId,
            runMode: composer.runMode,
            effort: composer.effort,
            ultracodeEnabled: composer.effort === 'ultracode',
            promptRef: request.prompt,
            threadId: request.threadId,
          }),
        );
        store.update((s) => started(s, answer));
        // Whichever view started it, the run is followed to its end.
        follow(answer.run.workspaceId);
        return true;
      } catch (error) {
        store.fail(failure, error);
        return false;
      }
    });
    return done ?? false;
  };

  const warn = (title: string, detail: string) => store.notify({ tone: 'warning', title, detail });

  return {
    submit: () => {
      const s = store.state;
      const prompt = s.composer.text.trim();
      const model = modelById(s.composer.modelId);
      if (prompt === '') return warn('Prompt needed', 'Describe the next workspace change before starting a run.');
      const workspaceId = s.workspaces.selectedId;
      if (workspaceId === null) return warn('Workspace needed', 'Open a workspace before starting a run.');
      if (s.runtime !== 'ready') return warn('Runtime unavailable', 'Live runs require the local desktop runtime.');
      if (!model || !isAllowedFor(model, HARNESS_ID)) {
        return warn('Route denied', `${model?.label ?? s.composer.modelId} is not available for Claude Code.`);
      }
      const threadId = s.composer.pendingNewSession ? null : s.runs.activeSessionId;
      void startRun({ workspaceId, prompt, threadId }, 'Run not started', composerRunStarted);
    },

    startTask: async (workspaceId, text, keepOpen) => {
      const prompt = text.trim();
      if (prompt === '') return false;
      if (store.state.runtime !== 'ready') {
        warn('Runtime unavailable', 'Live runs require the local desktop runtime.');
        return false;
      }
      return startRun({ workspaceId, prompt, threadId: null }, 'Workspace not created', (s, answer) =>
        taskStarted(s, workspaceId, answer, keepOpen),
      );
    },

    stop: (runId) => {
      void store.withBusy('run', true, async () => {
        try {
          const answer = await unwrap(commands.harnessCancelRun({ runId }));
          store.update((s) => runStopped(s, answer));
        } catch (error) {
          store.fail('Run not stopped', error);
        }
      });
    },

    refresh,
    follow,
    newSession: () => store.update(newSessionStarted),
    selectSession: (sessionId) => store.update((s) => sessionSelected(s, sessionId)),
  };
}

export function composerActions(store: PageStore): ComposerActions {
  return {
    setText: (text) => store.update((s) => composerTextChanged(s, text)),
    chooseModel: (modelId) => store.update((s) => modelChosen(s, modelId)),
    chooseEffort: (effort) => store.update((s) => effortChosen(s, effort)),
    cycleEffort: () => store.update(effortCycled),
    setRunMode: (mode) => store.update((s) => runModeChosen(s, mode)),
    toggleFavourite: (modelId) => store.update((s) => favouriteToggled(s, modelId)),
    addAttachment: () => store.update(attachmentAdded),
  };
}

/** Runs, sessions and the composer; the runs follow the backend's "harness_runs_changed". */
export function useRuns(store: PageStore): { runs: RunActions; composer: ComposerActions } {
  const groups = useMemo(() => ({ runs: runActions(store, api), composer: composerActions(store) }), [store]);
  const ready = useSelect(store, (s) => s.runtime === 'ready');
  const workspaceId = useSelect(store, (s) => s.workspaces.selectedId);
  useBackendEvent<{ kind?: string }>(
    'workspaceRuntimeEvent',
    ({ payload }) => {
      if (payload?.kind === 'harness_runs_changed') groups.runs.refresh(null);
    },
    ready,
    workspaceId,
  );
  // Runs found active by a load or an event (say after a reload) are followed too.
  const activeIn = useSelect(store, (s) => (s.runtime === 'ready' ? activeWorkspaceIds(s.runs.list).join('\n') : ''));
  useEffect(() => {
    for (const id of activeIn === '' ? [] : activeIn.split('\n')) groups.runs.follow(id);
  }, [groups, activeIn]);
  return groups;
}

/** The workspaces with an active run, each once, in a stable order. */
export function activeWorkspaceIds(runs: readonly WorkerRunDto[]): string[] {
  return [...new Set(runs.filter((r) => r.active).map((r) => r.workspaceId))].sort();
}
