import { useEffect, useMemo } from 'react';
import * as api from '../api';
import type { WorkspaceDto, WorkspaceQuickStartTemplateDto } from '../api';
import { LoadCounter, fullLoad } from '../logic/fullLoad';
import type { LifecycleAction } from '../logic/lifecycle';
import { lifecycleRefusal, lifecycleTexts } from '../logic/lifecycle';
import { KEY_LAST_CHAT_LOCATION, parseChatLocation, readStored } from '../logic/storage';
import type { ChatLocation } from '../logic/storage';
import { hasWindowBridge, pickOnePath } from '../bridge';
import { errorKind, errorText } from '../logic/errorText';
import { refusedNameReason, refusedQuickStartField } from '../logic/ids';
import type { QuickStartField } from '../logic/ids';
import { noticeSentence } from '../logic/announce';
import { unwrap } from '../logic/unwrap';
import { useBackendEvent } from './events';
import { lifecycleFinished, listsCaughtUp, loadFailed, loadFailureKeeps, quickStartCreated, workspaceOpened, workspaceSelected, workspacesLoaded } from './acrossSlices';
import type { LoadResult } from './acrossSlices';
import { loadStarted } from './reducer';
import type { PageStore } from './store';
import { useSelect } from './store';

export type WorkspaceCommands = Pick<
  typeof api,
  | 'workspaceList'
  | 'reviewPacketList'
  | 'harnessListRuns'
  | 'workspaceCreateQuickStart'
  | 'workspaceArchive'
  | 'workspaceReclaim'
  | 'workspaceRecover'
  | 'versioningCreateSavePoint'
  | 'versioningRestore'
  | 'workspaceDeletePermanently'
>;

export interface QuickStartInput {
  workspaceId: string;
  name: string;
  location: string;
  template: WorkspaceQuickStartTemplateDto;
}

/** A quick start made its project, or was refused: the notice's words as one sentence, and the field it is about (null: none). */
export type QuickStartOutcome = { created: true } | { created: false; field: QuickStartField | null; message: string };

export interface WorkspaceActions {
  /** The full load; actions that change workspaces run it again and act on how it ended. */
  reload(): Promise<LoadResult>;
  /**
   * The lists loaded afresh while the page stays ready, for what events it
   * missed would have told. The page keeps following events meanwhile (a
   * full load does not), and a load one of them starts wins; a failure is
   * left to the calls that follow to tell.
   */
  catchUp(): Promise<void>;
  select(workspaceId: string): void;
  open(workspaceId: string): void;
  /** Undefined while another quick start runs. */
  createQuickStart(input: QuickStartInput): Promise<QuickStartOutcome | undefined>;
  lifecycle(action: LifecycleAction, workspace: WorkspaceDto): Promise<boolean>;
  /**
   * The shell's folder picker for a new project; null when none was chosen,
   * the picker failed, or there is none (a browser, where the folder is
   * typed in its field), each with its notice.
   */
  chooseProjectFolder(): Promise<string | null>;
}

/** What to do after a quick start's refusals that name no reason of their own. */
const QUICK_START_NEXT = {
  conflict: 'a matter or a folder of that name already exists in this location; choose another name',
  notFound: 'the location is no folder that exists; choose an existing folder',
};

/** The shell's native open dialog, for one folder; null where there is none (a browser). */
export type FolderPicker = (() => Promise<string | null>) | null;

export const pickProjectFolder: FolderPicker = () => pickOnePath('Choose project folder', true);

/** The commands of one lifecycle action; archive, remove and delete answer with warnings. */
async function lifecycleSteps(commands: WorkspaceCommands, action: LifecycleAction, workspaceId: string): Promise<readonly string[]> {
  switch (action) {
    case 'archive':
      return (await unwrap(commands.workspaceArchive({ workspaceId }))).warnings;
    case 'remove':
      return (await unwrap(commands.workspaceReclaim({ workspaceId }))).warnings;
    case 'recover':
      await unwrap(commands.workspaceRecover({ workspaceId }));
      return [];
    case 'restore':
      // The save point is the way back from the restore: without it the restore must not run.
      await unwrap(commands.versioningCreateSavePoint({ workspaceId, label: `Before restore ${Date.now()}` }));
      await unwrap(commands.versioningRestore({ workspaceId, checkpointId: 'initial' }));
      return [];
    case 'delete':
      return (await unwrap(commands.workspaceDeletePermanently({ workspaceId }))).warnings;
  }
}

/** `storedLocation` is read once, after the first successful load. */
export function workspaceActions(
  store: PageStore,
  commands: WorkspaceCommands,
  storedLocation: () => ChatLocation | null,
  pickFolder: FolderPicker = pickProjectFolder,
): WorkspaceActions {
  const counter = new LoadCounter();
  let loadedOnce = false;

  const sources = {
    workspaces: () => unwrap(commands.workspaceList()).then((r) => r.workspaces),
    packets: () => unwrap(commands.reviewPacketList({ unitOfWork: null, status: null })).then((r) => r.packets),
    runs: () => unwrap(commands.harnessListRuns({ workspaceId: null })).then((r) => r.runs),
  };

  const reload = async (): Promise<LoadResult> => {
    store.update(loadStarted);
    const outcome = await fullLoad(counter, sources);
    if (outcome.kind === 'stale') return 'stale';
    if (outcome.kind === 'failed') {
      const kept = loadFailureKeeps(store.state, outcome.error);
      store.update((s) => loadFailed(s, outcome.error));
      return kept ? 'kept' : 'preview';
    }
    const location = loadedOnce ? null : storedLocation();
    loadedOnce = true;
    store.update((s) => workspacesLoaded(s, outcome.lists, location));
    return 'ready';
  };

  const catchUp = async (): Promise<void> => {
    const outcome = await fullLoad(counter, sources);
    if (outcome.kind === 'ready') store.update((s) => (s.runtime === 'ready' ? listsCaughtUp(s, outcome.lists) : s));
  };

  return {
    reload,
    catchUp,
    select: (workspaceId) => store.update((s) => workspaceSelected(s, workspaceId)),
    open: (workspaceId) => store.update((s) => workspaceOpened(s, workspaceId)),

    createQuickStart: async (input) => {
      return store.withBusy('quickStart', true, async (): Promise<QuickStartOutcome> => {
        try {
          const { workspace } = await unwrap(
            commands.workspaceCreateQuickStart({
              workspaceId: input.workspaceId,
              displayName: input.name,
              parentPath: input.location,
              template: input.template,
            }),
          );
          // A load that began before the creation must not overwrite it.
          counter.next();
          store.update((s) => quickStartCreated(s, workspace));
          return { created: true };
        } catch (error) {
          const kind = errorKind(error);
          // The program refuses a name with the bare kind; the page says which character it refused.
          const reason = kind === 'forbidden' ? refusedNameReason(input.name) : null;
          const message = errorText(reason === null ? error : `forbidden: ${reason}`, { next: QUICK_START_NEXT });
          const field = refusedQuickStartField(kind, input.name);
          const title = 'Workspace not created';
          // The dialog takes the focus to the field, which reads the notice's words.
          store.fail(title, message, { saidByFocus: field !== null });
          return { created: false, field, message: noticeSentence(title, message) };
        }
      });
    },

    chooseProjectFolder: async () => {
      if (pickFolder === null) {
        store.notify({
          tone: 'info',
          title: 'Folder picker unavailable',
          detail: 'A browser has no folder picker: type the folder in Location.',
        });
        return null;
      }
      try {
        return await pickFolder();
      } catch (error) {
        store.notify({ tone: 'error', title: 'Folder picker unavailable', detail: errorText(error) });
        return null;
      }
    },

    lifecycle: async (action, workspace) => {
      const done = await store.withBusy('lifecycle', action, async () => {
        try {
          const warnings = await lifecycleSteps(commands, action, workspace.workspaceId);
          const load = await reload();
          store.update((s) => lifecycleFinished(s, action, workspace.workspaceId, warnings, load));
          return true;
        } catch (error) {
          store.fail(lifecycleTexts[action].failure, error, { refused: lifecycleRefusal(action, workspace) });
          return false;
        }
      });
      return done ?? false;
    },
  };
}

/** Workspaces: the full load at start and on the backend's list change, selection, quick start and lifecycle. */
export function useWorkspaces(store: PageStore): WorkspaceActions {
  const actions = useMemo(
    () =>
      workspaceActions(
        store,
        api,
        () => parseChatLocation(readStored(KEY_LAST_CHAT_LOCATION)),
        hasWindowBridge(window) ? pickProjectFolder : null,
      ),
    [store],
  );
  useEffect(() => {
    void actions.reload();
  }, [actions]);

  const ready = useSelect(store, (s) => s.runtime === 'ready');
  const workspaceId = useSelect(store, (s) => s.workspaces.selectedId);
  useBackendEvent<{ kind?: string }>(
    'workspaceRuntimeEvent',
    ({ payload }) => {
      if (payload?.kind === 'workspace_list_changed') void actions.reload();
    },
    ready,
    workspaceId,
  );
  return actions;
}
