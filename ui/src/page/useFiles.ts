import { useEffect, useMemo } from 'react';
import * as api from '../api';
import { errorText } from '../logic/errorText';
import { fileTabId } from '../logic/files';
import { unwrap } from '../logic/unwrap';
import { fileTabFilled, fileTreeFailed, fileTreeLoaded, sampleFile } from './files';
import { fileOpened, fileTabShown, fileTreeRefreshed } from './acrossSlices';
import type { PageStore } from './store';
import { useSelect } from './store';

export type FileCommands = Pick<typeof api, 'workspaceFileTree' | 'workspaceReadFile' | 'workspaceRevealPath' | 'workspaceOpenExternal'>;

export interface FileActions {
  refreshTree(): void;
  openFile(path: string): void;
  activateTab(id: string | null): void;
  reveal(path: string): void;
  openExternal(app: string): void;
}

export function fileActions(store: PageStore, commands: FileCommands): FileActions {
  // Only the newest tree request may fill the tree: a later refresh, or
  // leaving the workbench, overrules an answer still on its way.
  let treeRequest = 0;

  return {
    refreshTree: () => {
      const request = ++treeRequest;
      store.update(fileTreeRefreshed);
      const { loading, workspaceId } = store.state.files.tree;
      if (!loading || workspaceId === null) return;
      unwrap(commands.workspaceFileTree({ workspaceId, maxDepth: 6, maxEntries: 180 }))
        .then((answer) => {
          if (request === treeRequest) store.updateSlice('files', (f) => fileTreeLoaded(f, workspaceId, answer));
        })
        .catch((error: unknown) => {
          if (request === treeRequest) store.updateSlice('files', (f) => fileTreeFailed(f, workspaceId, error));
        });
    },

    // The tree's path, sent back as the tree gave it: it names one file.
    openFile: (path) => {
      if (path === '') return;
      const id = fileTabId(path);
      store.update((s) => fileOpened(s, path));
      const { runtime } = store.state;
      const selectedWorkspaceId = store.state.workspaces.selectedId;
      if (runtime === 'preview') {
        store.updateSlice('files', (f) => fileTabFilled(f, id, sampleFile(path)));
        return;
      }
      if (runtime !== 'ready' || selectedWorkspaceId === null) {
        store.updateSlice('files', (f) => fileTabFilled(f, id, { state: 'error', error: 'Workspace filesystem is not ready.' }));
        return;
      }
      unwrap(commands.workspaceReadFile({ workspaceId: selectedWorkspaceId, path }))
        .then((file) => store.updateSlice('files', (f) => fileTabFilled(f, id, { state: 'ready', file, name: file.name, error: '' })))
        .catch((error: unknown) => store.updateSlice('files', (f) => fileTabFilled(f, id, { state: 'error', error: errorText(error) })));
    },

    activateTab: (id) => store.update((s) => fileTabShown(s, id)),

    // Reveal and "Open in" failures are only logged: the user sees no window open, and nothing else changed.
    reveal: (path) => {
      const { runtime } = store.state;
      const selectedWorkspaceId = store.state.workspaces.selectedId;
      if (runtime !== 'ready' || selectedWorkspaceId === null) return;
      commands
        .workspaceRevealPath({ workspaceId: selectedWorkspaceId, path })
        .then((r) => {
          if (r.status === 'error') console.error('Reveal in Finder failed', r.error);
        })
        .catch((error: unknown) => console.error('Reveal in Finder failed', error));
    },

    openExternal: (app) => {
      const workspaceId = store.state.workspaces.selectedId;
      if (workspaceId === null) return;
      void store.withBusy('openIn', true, async () => {
        try {
          const r = await commands.workspaceOpenExternal({ workspaceId, app });
          if (r.status === 'error') console.error('Open in app failed', r.error);
        } catch (error) {
          console.error('Open in app failed', error);
        }
      });
    },
  };
}

/** Files: the workbench's tree, reloaded when the route, the runtime or the selection changes, and the file tabs. */
export function useFiles(store: PageStore): FileActions {
  const actions = useMemo(() => fileActions(store, api), [store]);
  const route = useSelect(store, (s) => s.route);
  const runtime = useSelect(store, (s) => s.runtime);
  const workspaceId = useSelect(store, (s) => s.workspaces.selectedId);
  useEffect(() => actions.refreshTree(), [actions, route, runtime, workspaceId]);
  return actions;
}
