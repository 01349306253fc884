import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import * as api from './api';
import type { ReviewPacketSummaryDto, UpdateIntentDto, WorkspaceDto } from './api';
import { listen } from './bridge';
import type { Unlisten } from './bridge';
import { errorText } from './logic/errorText';
import { fileTabId, isBinaryPath, lastSegment, normalisePath } from './logic/files';
import { LoadCounter, fullLoad, keptSelection, previewNotice, restorableLocation } from './logic/fullLoad';
import { canGoBack, canGoForward, emptyHistory, pushHistory, stepHistory } from './logic/history';
import type { Route } from './logic/history';
import { lifecycleNotice, lifecycleTexts } from './logic/lifecycle';
import type { LifecycleAction } from './logic/lifecycle';
import { focusPacket, liveChoice, toggleGroup } from './logic/packets';
import type { Notice } from './logic/runtime';
import { SAMPLE_WORKSPACE_ID, sampleFileText, sampleFileTree, samplePackets, sampleRuns, sampleWorkspaces } from './logic/sample';
import {
  KEY_CHAT_SETTINGS,
  KEY_LAST_CHAT_LOCATION,
  KEY_RAIL_COLLAPSED,
  KEY_UPDATE_DISMISSALS,
  parseChatLocation,
  parseChatSettings,
  readStored,
  writeStored,
} from './logic/storage';
import type { Dismissals } from './logic/updatePrompt';
import { dismiss, forgetDismissal, parseDismissals, promptedUpdate } from './logic/updatePrompt';
import { unwrap } from './logic/unwrap';
import { HARNESS_ID, chooseEffort, chooseModel, composerChoices, isAllowedFor, MODELS, modelById, nextEffort } from './logic/composer';
import { keptSession, mergeRuns, runStateText, workspaceSessions } from './logic/sessions';
import { Frame } from './components/Frame';
import { PageContext } from './page/context';
import type { FileTab, Page, PageActions, PageState, PacketAction, QuickStartInput } from './page/context';

const UPDATE_POLL_MS = 2000;

const RUN_REFRESH_DELAY_MS = 300;

const initialState = (): PageState => {
  const chatSettings = parseChatSettings(readStored(KEY_CHAT_SETTINGS));
  const choice = composerChoices(chatSettings);
  return {
  runtime: 'loading',
  workspaces: [],
  packets: [],
  runs: [],
  selectedWorkspaceId: null,
  selectedPacketId: null,
  activeSessionId: null,
  route: 'library',
  settingsSection: 'General',
  railCollapsed: readStored(KEY_RAIL_COLLAPSED) === '1',
  account: { label: 'Local account', email: null, avatar: null },
  notice: null,
  updateStatus: null,
  chatSettings,
  composer: {
    modelId: choice.modelId,
    runMode: choice.runMode,
    effort: choice.effort,
    text: '',
    pendingNewSession: false,
    attached: 0,
    favourites: MODELS.filter((m) => m.favourite).map((m) => m.id),
  },
  liveRuntime: null,
  fileTabs: [],
  activeFileTabId: null,
  inspectorTab: 'all-files',
  inspectorCollapsed: false,
  entityTab: 'overview',
  fileTree: { workspaceId: null, root: null, truncated: false, loading: false, error: null },
  groupChoice: {},
  history: emptyHistory,
  busy: { packet: null, lifecycle: null, quickStart: false, run: false, intent: null, openIn: false },
  };
};

export interface Dialogs {
  createProject: boolean;
  newTask: { presetWorkspaceId: string | null } | null;
  restore: WorkspaceDto | null;
  remove: WorkspaceDto | null;
}

export function App() {
  const [state, setState] = useState<PageState>(initialState);
  const [dialogs, setDialogs] = useState<Dialogs>({ createProject: false, newTask: null, restore: null, remove: null });
  const [dismissals, setDismissals] = useState<Dismissals>(() => parseDismissals(readStored(KEY_UPDATE_DISMISSALS)));

  const patch = useCallback((change: Partial<PageState> | ((s: PageState) => Partial<PageState>)) => {
    setState((s) => ({ ...s, ...(typeof change === 'function' ? change(s) : change) }));
  }, []);

  // The newest state for callbacks that outlive a render (timers, events, awaited commands).
  const live = useRef(state);
  live.current = state;
  const counter = useRef(new LoadCounter());
  const firstLoadDone = useRef(false);
  const fromHistory = useRef(false);
  const guards = useRef(new Set<string>());
  const routeBefore = useRef<Route>('library');

  /** Runs one action of a family; a second one of the same family is ignored while it runs. */
  const singleFlight = useCallback(async <T,>(family: string, body: () => Promise<T>): Promise<T | undefined> => {
    if (guards.current.has(family)) return undefined;
    guards.current.add(family);
    try {
      return await body();
    } finally {
      guards.current.delete(family);
    }
  }, []);

  const setNotice = useCallback((notice: Notice | null) => patch({ notice }), [patch]);
  const failure = useCallback(
    (title: string, error: unknown) => setNotice({ tone: 'error', title, detail: errorText(error) }),
    [setNotice],
  );

  const reload = useCallback(async (): Promise<'ready' | 'preview' | 'stale'> => {
    patch({ runtime: 'loading' });
    const outcome = await fullLoad(counter.current, {
      workspaces: () => unwrap(api.workspaceList()).then((r) => r.workspaces),
      packets: () => unwrap(api.reviewPacketList({ unitOfWork: null, status: null })).then((r) => r.packets),
      runs: () => unwrap(api.harnessListRuns({ workspaceId: null })).then((r) => r.runs),
    });
    if (outcome.kind === 'stale') return 'stale';
    if (outcome.kind === 'failed') {
      patch((s) => ({
        workspaces: sampleWorkspaces,
        packets: samplePackets,
        runs: sampleRuns,
        ...withWorkspace(
          s,
          sampleWorkspaces.some((w) => w.workspaceId === s.selectedWorkspaceId) ? s.selectedWorkspaceId : SAMPLE_WORKSPACE_ID,
        ),
        runtime: 'preview',
        notice: previewNotice(outcome.error),
      }));
      return 'preview';
    }
    const { workspaces, packets, runs } = outcome.lists;
    const first = !firstLoadDone.current;
    firstLoadDone.current = true;
    if (workspaces.length === 0) {
      patch((s) => ({
        workspaces: [],
        packets: [],
        runs: [],
        ...withWorkspace(s, null),
        route: 'library',
        runtime: 'ready',
        notice: null,
      }));
      return 'ready';
    }
    const location = first ? restorableLocation(parseChatLocation(readStored(KEY_LAST_CHAT_LOCATION)), workspaces) : null;
    patch((s) => ({
      workspaces,
      packets,
      runs,
      ...(location
        ? { ...withWorkspace(s, location.workspaceId, location.sessionId), route: 'workbench' as Route }
        : withWorkspace(s, keptSelection(workspaces, s.selectedWorkspaceId))),
      runtime: 'ready',
      notice: null,
    }));
    return 'ready';
  }, [patch]);

  // Start: the full load, the account probe.
  useEffect(() => {
    void reload();
    api
      .harnessGetLiveRuntime()
      .then((result) => {
        if (result.status === 'ok') patch({ liveRuntime: result.data.enabled });
      })
      .catch(() => undefined);
    api
      .harnessAuthStatus({ harnessId: 'claude-code', action: 'probe', executablePath: null })
      .then((result) => {
        if (result.status !== 'ok') return;
        const { accountName, accountLabel, accountAvatar } = result.data;
        patch((s) => ({
          account: {
            label: accountName || accountLabel || s.account.label,
            email: accountLabel?.includes('@') ? accountLabel : s.account.email,
            avatar: accountAvatar ?? s.account.avatar,
          },
        }));
      })
      .catch(() => undefined);
  }, [reload, patch]);

  // Persisted values.
  useEffect(() => writeStored(KEY_RAIL_COLLAPSED, state.railCollapsed ? '1' : '0'), [state.railCollapsed]);
  useEffect(() => writeStored(KEY_CHAT_SETTINGS, JSON.stringify(state.chatSettings)), [state.chatSettings]);
  useEffect(() => {
    if (state.route === 'workbench' && state.selectedWorkspaceId && state.activeSessionId) {
      writeStored(
        KEY_LAST_CHAT_LOCATION,
        JSON.stringify({ workspaceId: state.selectedWorkspaceId, sessionId: state.activeSessionId }),
      );
    }
  }, [state.route, state.selectedWorkspaceId, state.activeSessionId]);
  const storeDismissals = useCallback((next: Dismissals) => {
    setDismissals(next);
    writeStored(KEY_UPDATE_DISMISSALS, JSON.stringify(next));
  }, []);

  // History of places.
  useEffect(() => {
    if (fromHistory.current) {
      fromHistory.current = false;
      return;
    }
    patch((s) => ({
      history: pushHistory(s.history, { route: s.route, workspaceId: s.selectedWorkspaceId, sessionId: s.activeSessionId }),
    }));
  }, [state.route, state.selectedWorkspaceId, state.activeSessionId, patch]);

  // On the workbench the active session follows the workspace's sessions.
  useEffect(() => {
    const id = state.selectedWorkspaceId;
    if (state.route !== 'workbench' || id === null) return;
    const kept = keptSession(workspaceSessions(state.runs, state.packets, id), state.activeSessionId, state.composer.pendingNewSession);
    if (kept !== state.activeSessionId) patch({ activeSessionId: kept });
  }, [state.route, state.selectedWorkspaceId, state.runs, state.packets, state.activeSessionId, state.composer.pendingNewSession, patch]);

  // The selected packet follows the list.
  useEffect(() => {
    const own = state.packets.filter((p) => p.workspaceId === state.selectedWorkspaceId);
    const focus = focusPacket(own, state.selectedPacketId);
    const id = focus?.packetId ?? null;
    if (id !== state.selectedPacketId) patch({ selectedPacketId: id });
  }, [state.packets, state.selectedWorkspaceId, state.selectedPacketId, patch]);

  // Update-status polling while the runtime is ready, restarted when runs start or stop.
  const anyRunActive = state.runs.some((r) => r.active);
  useEffect(() => {
    if (state.runtime !== 'ready') {
      patch({ updateStatus: null });
      return;
    }
    let stopped = false;
    const poll = () => {
      api
        .updateStatus()
        .then((result) => {
          if (stopped) return;
          if (result.status === 'ok') patch({ updateStatus: result.data });
          else console.warn('Update status unavailable', result.error);
        })
        .catch((error: unknown) => console.warn('Update status unavailable', error));
    };
    poll();
    const timer = window.setInterval(poll, UPDATE_POLL_MS);
    return () => {
      stopped = true;
      window.clearInterval(timer);
    };
  }, [state.runtime, anyRunActive, patch]);

  // Events of the backend.
  const pollUpdateOnce = useCallback(() => {
    api
      .updateStatus()
      .then((result) => {
        if (result.status === 'ok') patch({ updateStatus: result.data });
      })
      .catch(() => undefined);
  }, [patch]);
  const dismissalsRef = useRef(dismissals);
  dismissalsRef.current = dismissals;
  useEffect(() => subscribe([
    listen('menu:open-settings', () => {
      patch((s) => {
        if (s.route !== 'settings') routeBefore.current = s.route;
        return { route: 'settings', settingsSection: 'General' };
      });
    }),
    listen<{ status: string; message: string; version?: string | null }>('updater:check-result', ({ payload }) => {
      if (payload.status === 'available') {
        const next = forgetDismissal(payload.version, dismissalsRef.current);
        if (next !== null) storeDismissals(next);
        pollUpdateOnce();
      } else if (payload.status === 'upToDate') {
        setNotice({ tone: 'success', title: "You're up to date!", detail: payload.message });
      } else if (payload.status === 'error') {
        setNotice({ tone: 'warning', title: 'Check for updates', detail: payload.message });
      }
    }),
  ]), [patch, pollUpdateOnce, setNotice, storeDismissals]);

  const refreshRuns = useCallback(
    (workspaceId: string | null) => {
      if (live.current.runtime !== 'ready') return;
      unwrap(api.harnessListRuns({ workspaceId }))
        .then((answer) => patch((s) => ({ runs: mergeRuns(s.runs, workspaceId, answer.runs) })))
        .catch((error: unknown) => failure('Run status unavailable', error));
    },
    [patch, failure],
  );
  useEffect(() => {
    if (state.runtime !== 'ready') return;
    return subscribe([
      listen<{ kind?: string }>('workspaceRuntimeEvent', ({ payload }) => {
        if (payload?.kind === 'workspace_list_changed') void reload();
        else if (payload?.kind === 'harness_runs_changed') refreshRuns(live.current.selectedWorkspaceId);
      }),
    ]);
  }, [state.runtime, state.selectedWorkspaceId, reload, refreshRuns]);

  // File tree of the workbench.
  const [treeTick, setTreeTick] = useState(0);
  useEffect(() => {
    const { route, runtime, selectedWorkspaceId: id } = state;
    if (route !== 'workbench') {
      patch({ fileTree: { workspaceId: null, root: null, truncated: false, loading: false, error: null } });
      return;
    }
    if (id === null) {
      patch({ fileTree: { workspaceId: null, root: null, truncated: false, loading: false, error: null } });
      return;
    }
    if (runtime === 'preview') {
      patch({ fileTree: { workspaceId: id, root: sampleFileTree, truncated: false, loading: false, error: null } });
      return;
    }
    if (runtime !== 'ready') {
      patch((s) =>
        s.fileTree.workspaceId === id
          ? {}
          : { fileTree: { workspaceId: null, root: null, truncated: false, loading: false, error: null } },
      );
      return;
    }
    let current = true;
    patch((s) => ({ fileTree: { ...s.fileTree, workspaceId: id, loading: true, error: null } }));
    unwrap(api.workspaceFileTree({ workspaceId: id, maxDepth: 6, maxEntries: 180 }))
      .then((r) => {
        if (current) patch({ fileTree: { workspaceId: id, root: r.root, truncated: r.truncated, loading: false, error: null } });
      })
      .catch((error: unknown) => {
        if (current) patch({ fileTree: { workspaceId: id, root: null, truncated: false, loading: false, error: errorText(error) } });
      });
    return () => {
      current = false;
    };
  }, [state.route, state.runtime, state.selectedWorkspaceId, treeTick, patch]);

  const selectedWorkspace = useMemo(
    () => state.workspaces.find((w) => w.workspaceId === state.selectedWorkspaceId) ?? null,
    [state.workspaces, state.selectedWorkspaceId],
  );

  const updateFileTab = useCallback(
    (id: string, change: Partial<FileTab>) =>
      patch((s) => ({ fileTabs: s.fileTabs.map((t) => (t.id === id ? { ...t, ...change } : t)) })),
    [patch],
  );

  const actions: PageActions = useMemo(() => {
    const lifecycleSteps = async (action: LifecycleAction, w: WorkspaceDto): Promise<readonly string[]> => {
      const workspaceId = w.workspaceId;
      switch (action) {
        case 'archive':
          return (await unwrap(api.workspaceArchive({ workspaceId }))).warnings;
        case 'remove':
          return (await unwrap(api.workspaceReclaim({ workspaceId }))).warnings;
        case 'recover':
          await unwrap(api.workspaceRecover({ workspaceId }));
          return [];
        case 'restore':
          // The save point is the way back from the restore: without it the restore must not run.
          await unwrap(api.versioningCreateSavePoint({ workspaceId, label: `Before restore ${Date.now()}` }));
          await unwrap(api.versioningRestore({ workspaceId, checkpointId: 'initial' }));
          return [];
        case 'delete':
          return (await unwrap(api.workspaceDeletePermanently({ workspaceId }))).warnings;
      }
    };

    const packetStep = async (action: PacketAction, p: ReviewPacketSummaryDto, chosen: string[]): Promise<Notice> => {
      if (action === 'apply') {
        await unwrap(api.reviewPacketApply({ packetId: p.packetId, groupIds: [] }));
        return { tone: 'success', title: 'Review applied', detail: 'A recoverable state was recorded before and after the operation.' };
      }
      if (action === 'applySelected') {
        await unwrap(api.reviewPacketApplySelected({ packetId: p.packetId, groupIds: chosen }));
        return {
          tone: 'success',
          title: 'Selected changes applied',
          detail: `${chosen.length} review sections were applied through the packet gate.`,
        };
      }
      await unwrap(api.reviewPacketDiscard({ packetId: p.packetId }));
      return { tone: 'success', title: 'Review discarded', detail: 'Workspace state remains at the last safe recovery point.' };
    };
    const packetFailure: Record<PacketAction, string> = {
      apply: 'Review stayed pending',
      applySelected: 'Selected changes stayed pending',
      discard: 'Review not discarded',
    };

    const openSettings = (section: string) => {
      patch((s) => {
        if (s.route !== 'settings') routeBefore.current = s.route;
        return { route: 'settings', settingsSection: section };
      });
    };

    return {
      setNotice,
      reload,
      navigate: (route) => patch({ route }),
      openSettings,
      closeSettings: () => patch({ route: routeBefore.current === 'settings' ? 'workbench' : routeBefore.current }),
      openWorkbench: (tab) => patch((s) => ({ route: 'workbench', entityTab: tab ?? s.entityTab })),
      selectWorkspace: (workspaceId) =>
        patch((s) => ({ ...withWorkspace(s, workspaceId), composer: { ...s.composer, pendingNewSession: false } })),
      selectSession: (sessionId) =>
        patch((s) => ({
          activeSessionId: sessionId,
          route: 'workbench',
          activeFileTabId: null,
          inspectorTab: 'all-files',
          composer: { ...s.composer, pendingNewSession: false },
        })),
      setRailCollapsed: (railCollapsed) => patch({ railCollapsed }),
      goBack: () => move(-1),
      goForward: () => move(1),
      openCreateProject: () => setDialogs((d) => ({ ...d, createProject: true, newTask: null })),
      openNewTask: (presetWorkspaceId) =>
        setDialogs((d) => ({ ...d, newTask: { presetWorkspaceId: presetWorkspaceId ?? null } })),

      createQuickStart: async (input: QuickStartInput) => {
        const done = await singleFlight('quickStart', async () => {
          patch((s) => ({ busy: { ...s.busy, quickStart: true } }));
          try {
            const { workspace } = await unwrap(
              api.workspaceCreateQuickStart({
                workspaceId: input.workspaceId,
                displayName: input.name,
                parentPath: input.location,
                template: input.template,
              }),
            );
            // A load that began before the creation must not overwrite it.
            counter.current.next();
            patch((s) => ({
              workspaces: [
                workspace,
                ...(s.runtime === 'preview' ? [] : s.workspaces.filter((w) => w.workspaceId !== workspace.workspaceId)),
              ],
              packets: s.runtime === 'preview' ? [] : s.packets,
              runs: s.runtime === 'preview' ? [] : s.runs,
              ...withWorkspace(s, workspace.workspaceId),
              route: 'workbench',
              runtime: 'ready',
              notice: { tone: 'success', title: 'Workspace created', detail: 'Starter files are ready and your work stays on this device.' },
            }));
            setDialogs((d) => ({ ...d, createProject: false }));
            return true;
          } catch (error) {
            failure('Workspace not created', error);
            return false;
          } finally {
            patch((s) => ({ busy: { ...s.busy, quickStart: false } }));
          }
        });
        return done ?? false;
      },

      startTask: async (workspaceId, prompt, keepOpen) => {
        const text = prompt.trim();
        if (text === '') return false;
        if (live.current.runtime !== 'ready') {
          setNotice({ tone: 'warning', title: 'Runtime unavailable', detail: 'Live runs require the local desktop runtime.' });
          return false;
        }
        const done = await singleFlight('run', async () => {
          patch((s) => ({ busy: { ...s.busy, run: true } }));
          try {
            const choice = composerChoices(live.current.chatSettings);
            const answer = await unwrap(
              api.harnessStartRun({
                workspaceId,
                harnessId: 'claude-code',
                modelId: choice.modelId,
                runMode: choice.runMode,
                effort: choice.effort,
                ultracodeEnabled: choice.effort === 'ultracode',
                promptRef: text,
                threadId: null,
              }),
            );
            patch((s) => ({
              runs: answer.runs,
              ...withWorkspace(s, workspaceId, answer.run.threadId),
              activeSessionId: answer.run.threadId,
              entityTab: 'overview',
              route: 'workbench',
            }));
            if (!keepOpen) setDialogs((d) => ({ ...d, newTask: null }));
            return true;
          } catch (error) {
            failure('Workspace not created', error);
            return false;
          } finally {
            patch((s) => ({ busy: { ...s.busy, run: false } }));
          }
        });
        return done ?? false;
      },

      lifecycle: async (action, w) => {
        const ok = await singleFlight('lifecycle', async () => {
          patch((s) => ({ busy: { ...s.busy, lifecycle: action } }));
          try {
            const warnings = await lifecycleSteps(action, w);
            const outcome = await reload();
            if (outcome !== 'preview') setNotice(lifecycleNotice(action, warnings));
            if (action === 'restore' || action === 'delete') setDialogs((d) => ({ ...d, restore: null, remove: null }));
            return true;
          } catch (error) {
            failure(lifecycleTexts[action].failure, error);
            return false;
          } finally {
            patch((s) => ({ busy: { ...s.busy, lifecycle: null } }));
          }
        });
        return ok ?? false;
      },
      askRestore: (w) => setDialogs((d) => ({ ...d, restore: w })),
      askDelete: (w) => setDialogs((d) => ({ ...d, remove: w })),

      setInspectorTab: (inspectorTab) => patch({ inspectorTab }),
      setInspectorCollapsed: (inspectorCollapsed) => patch({ inspectorCollapsed }),
      setEntityTab: (entityTab) => patch({ entityTab }),
      refreshFileTree: () => setTreeTick((n) => n + 1),

      openFile: (raw) => {
        const path = normalisePath(raw);
        if (path === '') return;
        const id = fileTabId(path);
        patch((s) => ({
          inspectorTab: 'all-files',
          activeFileTabId: id,
          fileTabs: s.fileTabs.some((t) => t.id === id)
            ? s.fileTabs
            : [...s.fileTabs, { id, path, name: lastSegment(path), state: 'loading', file: null, error: '' }],
        }));
        const { runtime, selectedWorkspaceId } = live.current;
        if (runtime === 'preview') {
          const binary = isBinaryPath(path);
          updateFileTab(id, {
            state: 'ready',
            file: {
              path,
              name: lastSegment(path),
              kind: binary ? 'binary' : 'text',
              text: binary ? null : sampleFileText(path),
              sizeBytes: 0,
              truncated: false,
              uiState: 'success',
            },
          });
          return;
        }
        if (runtime !== 'ready' || selectedWorkspaceId === null) {
          updateFileTab(id, { state: 'error', error: 'Workspace filesystem is not ready.' });
          return;
        }
        unwrap(api.workspaceReadFile({ workspaceId: selectedWorkspaceId, path }))
          .then((file) => updateFileTab(id, { state: 'ready', file, name: file.name, error: '' }))
          .catch((error: unknown) => updateFileTab(id, { state: 'error', error: errorText(error) }));
      },
      activateFileTab: (activeFileTabId) => patch({ activeFileTabId, inspectorTab: 'all-files' }),
      reveal: (path) => {
        const { runtime, selectedWorkspaceId } = live.current;
        if (runtime !== 'ready' || selectedWorkspaceId === null) return;
        api
          .workspaceRevealPath({ workspaceId: selectedWorkspaceId, path })
          .then((r) => {
            if (r.status === 'error') console.error('Reveal in Finder failed', r.error);
          })
          .catch((error: unknown) => console.error('Reveal in Finder failed', error));
      },
      openExternal: (app) => {
        const id = live.current.selectedWorkspaceId;
        if (id === null) return;
        void singleFlight('openIn', async () => {
          patch((s) => ({ busy: { ...s.busy, openIn: true } }));
          try {
            const r = await api.workspaceOpenExternal({ workspaceId: id, app });
            if (r.status === 'error') console.error('Open in app failed', r.error);
          } catch (error) {
            console.error('Open in app failed', error);
          } finally {
            patch((s) => ({ busy: { ...s.busy, openIn: false } }));
          }
        });
      },
      copyText: (text) => {
        void navigator.clipboard?.writeText(text).catch(() => undefined);
      },

      selectPacket: (selectedPacketId) => patch({ selectedPacketId }),
      toggleGroup: (packetId, groupId) =>
        patch((s) => ({ groupChoice: { ...s.groupChoice, [packetId]: toggleGroup(s.groupChoice[packetId] ?? [], groupId) } })),
      packetAction: (action, p) => {
        if (live.current.runtime !== 'ready') return;
        const chosen = liveChoice(p, live.current.groupChoice[p.packetId]);
        if (action === 'applySelected' && chosen.length === 0) return;
        void singleFlight('packet', async () => {
          patch((s) => ({ busy: { ...s.busy, packet: action } }));
          try {
            const notice = await packetStep(action, p, chosen);
            const outcome = await reload();
            if (outcome === 'ready') {
              if (action === 'applySelected') patch((s) => ({ groupChoice: { ...s.groupChoice, [p.packetId]: [] } }));
              setNotice(notice);
            }
          } catch (error) {
            failure(packetFailure[action], error);
          } finally {
            patch((s) => ({ busy: { ...s.busy, packet: null } }));
          }
        });
      },

      submitIntent: (intent: UpdateIntentDto) => {
        if (live.current.runtime !== 'ready') return;
        void singleFlight('intent', async () => {
          patch((s) => ({ busy: { ...s.busy, intent } }));
          try {
            const answer = await unwrap(api.updateSubmitIntent({ intent }));
            patch({ updateStatus: answer.status });
            setNotice(
              answer.outcome === 'pendingIdle'
                ? { tone: 'info', title: 'Update queued', detail: 'It will start after active runs finish.' }
                : { tone: 'success', title: 'Update started', detail: 'Offline validation is ready; signed publication remains gated.' },
            );
          } catch (error) {
            failure('Update not started', error);
          } finally {
            patch((s) => ({ busy: { ...s.busy, intent: null } }));
          }
        });
      },
      dismissUpdate: () => {
        const update = promptedUpdate(live.current.updateStatus, dismissalsRef.current, Date.now());
        if (update !== null) storeDismissals(dismiss(update, dismissalsRef.current, Date.now()));
      },
      setChatSettings: (change) => patch((s) => ({ chatSettings: { ...s.chatSettings, ...change } })),
      setComposerText: (text) => patch((s) => ({ composer: { ...s.composer, text } })),
      chooseModel: (modelId) => {
        const { composer } = live.current;
        const outcome = chooseModel(composer, modelId);
        if (outcome.warning) setNotice(outcome.warning);
        else patch((s) => ({ composer: { ...s.composer, ...outcome.choice } }));
      },
      chooseEffort: (effort) => {
        const outcome = chooseEffort(live.current.composer, effort);
        if (outcome.warning) setNotice(outcome.warning);
        patch((s) => ({ composer: { ...s.composer, ...outcome.choice } }));
      },
      cycleEffort: () => patch((s) => ({ composer: { ...s.composer, effort: nextEffort(s.composer) } })),
      setRunMode: (runMode) => patch((s) => ({ composer: { ...s.composer, runMode } })),
      toggleFavourite: (modelId) =>
        patch((s) => {
          const has = s.composer.favourites.includes(modelId);
          const favourites = has ? s.composer.favourites.filter((id) => id !== modelId) : [...s.composer.favourites, modelId];
          return { composer: { ...s.composer, favourites } };
        }),
      addAttachment: () => patch((s) => ({ composer: { ...s.composer, attached: s.composer.attached + 1 } })),
      newSession: () =>
        patch((s) => ({
          activeSessionId: null,
          activeFileTabId: null,
          inspectorTab: 'all-files',
          composer: { ...s.composer, pendingNewSession: true },
        })),
      submitRun: () => {
        const s = live.current;
        const text = s.composer.text.trim();
        const model = modelById(s.composer.modelId);
        const warn = (title: string, detail: string) => setNotice({ tone: 'warning', title, detail });
        if (text === '') return warn('Prompt needed', 'Describe the next workspace change before starting a run.');
        const workspaceId = s.selectedWorkspaceId;
        if (workspaceId === null) return warn('Workspace needed', 'Open a workspace before starting a run.');
        if (s.runtime !== 'ready') return warn('Runtime unavailable', 'Live runs require the local desktop runtime.');
        if (!model || !isAllowedFor(model, HARNESS_ID)) {
          return warn('Route denied', `${model?.label ?? s.composer.modelId} is not available for Claude Code.`);
        }
        void singleFlight('run', async () => {
          patch((p) => ({ busy: { ...p.busy, run: true } }));
          try {
            const { composer } = live.current;
            const answer = await unwrap(
              api.harnessStartRun({
                workspaceId,
                harnessId: HARNESS_ID,
                modelId: composer.modelId,
                runMode: composer.runMode,
                effort: composer.effort,
                ultracodeEnabled: composer.effort === 'ultracode',
                promptRef: text,
                threadId: composer.pendingNewSession ? null : live.current.activeSessionId,
              }),
            );
            patch((p) => ({
              runs: answer.runs,
              activeSessionId: answer.run.threadId,
              composer: { ...p.composer, text: '', pendingNewSession: false },
            }));
            window.setTimeout(() => refreshRuns(workspaceId), RUN_REFRESH_DELAY_MS);
          } catch (error) {
            failure('Run not started', error);
          } finally {
            patch((p) => ({ busy: { ...p.busy, run: false } }));
          }
        });
      },
      stopRun: (runId) => {
        void singleFlight('run', async () => {
          patch((p) => ({ busy: { ...p.busy, run: true } }));
          try {
            const answer = await unwrap(api.harnessCancelRun({ runId }));
            patch({ runs: answer.runs });
            setNotice({ tone: 'success', title: 'Run stopped', detail: `${answer.run.runId} is ${runStateText(answer.run.state)}.` });
          } catch (error) {
            failure('Run not stopped', error);
          } finally {
            patch((p) => ({ busy: { ...p.busy, run: false } }));
          }
        });
      },
      refreshRuns,
      setLiveRuntime: (enabled) => {
        unwrap(api.harnessSetLiveRuntime({ enabled }))
          .then((answer) => patch({ liveRuntime: answer.enabled }))
          .catch((error: unknown) => failure('Live runtime unchanged', error));
      },
      logOut: () =>
        setNotice({ tone: 'info', title: 'Log out', detail: "Sign-out isn't wired up yet in this build. Your account stays on this device." }),
    };

    function move(delta: -1 | 1) {
      const step = stepHistory(live.current.history, delta);
      if (step === null) return;
      fromHistory.current = true;
      const { entry } = step;
      patch((s) => ({
        history: step.history,
        route: entry.route,
        ...withWorkspace(s, entry.workspaceId ?? s.selectedWorkspaceId, entry.sessionId),
        activeSessionId: entry.sessionId,
      }));
    }
  }, [patch, reload, setNotice, failure, singleFlight, storeDismissals, updateFileTab, refreshRuns]);

  // Shortcuts of the whole page.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const key = e.key.toLowerCase();
      if (key === 'o' && e.ctrlKey && !e.metaKey && !e.altKey) {
        e.preventDefault();
        patch((s) => ({ chatSettings: { ...s.chatSettings, dontCollapseToolCalls: !s.chatSettings.dontCollapseToolCalls } }));
      } else if (key === 'n' && (e.metaKey || e.ctrlKey) && !e.altKey && !e.shiftKey) {
        e.preventDefault();
        actions.openNewTask(null);
      } else if (key === 'b' && (e.metaKey || e.ctrlKey) && !e.altKey && !e.shiftKey) {
        e.preventDefault();
        patch((s) => ({ railCollapsed: !s.railCollapsed }));
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [actions, patch]);

  const page: Page = useMemo(() => ({ state, actions, selectedWorkspace }), [state, actions, selectedWorkspace]);
  const prompt = promptedUpdate(state.updateStatus, dismissals, Date.now());

  return (
    <PageContext.Provider value={page}>
      <Frame
        dialogs={dialogs}
        setDialogs={setDialogs}
        update={prompt}
        canBack={canGoBack(state.history)}
        canForward={canGoForward(state.history)}
      />
    </PageContext.Provider>
  );
}

/**
 * The change that selects a workspace. Another workspace closes the file
 * tabs and the session of the last one; the same one keeps them.
 */
function withWorkspace(s: PageState, workspaceId: string | null, sessionId: string | null = null): Partial<PageState> {
  if (workspaceId === s.selectedWorkspaceId) return { selectedWorkspaceId: workspaceId };
  return { selectedWorkspaceId: workspaceId, fileTabs: [], activeFileTabId: null, activeSessionId: sessionId };
}

/** Subscribes to several events at once; the returned cleanup ends every subscription that came through. */
function subscribe(pending: Promise<Unlisten>[]): () => void {
  let ended = false;
  const unlistens: Unlisten[] = [];
  for (const p of pending) {
    p.then((unlisten) => {
      if (ended) void unlisten().catch(() => undefined);
      else unlistens.push(unlisten);
    }).catch(() => undefined);
  }
  return () => {
    ended = true;
    for (const unlisten of unlistens) void unlisten().catch(() => undefined);
  };
}
