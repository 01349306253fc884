import { useEffect, useMemo } from 'react';
import * as api from '../api';
import { errorText } from '../logic/errorText';
import { unwrap } from '../logic/unwrap';
import { foldersWithoutRowsDismissed, foldersWithoutRowsFound } from './foldersWithoutRows';
import type { PageStore } from './store';
import { useSelect } from './store';

export type FoldersWithoutRowsCommands = Pick<typeof api, 'workspaceFoldersWithoutRows'>;

export interface FoldersWithoutRowsActions {
  dismiss(): void;
}

export interface FoldersWithoutRowsStart extends FoldersWithoutRowsActions {
  /** Asks the program once it answers; the finding is the start's, so one answer serves the page's life. */
  load(): Promise<void>;
}

export function foldersWithoutRowsActions(store: PageStore, commands: FoldersWithoutRowsCommands): FoldersWithoutRowsStart {
  let answered = false;
  return {
    load: async () => {
      if (answered || store.state.runtime !== 'ready') return;
      try {
        const { folders } = await unwrap(commands.workspaceFoldersWithoutRows());
        answered = true;
        store.updateSlice('foldersWithoutRows', (f) => foldersWithoutRowsFound(f, folders));
      } catch (error) {
        // A store that cannot be checked fails the full load as well, and that says so.
        console.warn('Folders without a record unavailable', errorText(error));
      }
    },
    dismiss: () => store.updateSlice('foldersWithoutRows', foldersWithoutRowsDismissed),
  };
}

/** The library's words on matter folders without a record: asked for once the runtime is ready. */
export function useFoldersWithoutRows(store: PageStore): FoldersWithoutRowsActions {
  const actions = useMemo(() => foldersWithoutRowsActions(store, api), [store]);
  const ready = useSelect(store, (s) => s.runtime === 'ready');
  useEffect(() => {
    if (ready) void actions.load();
  }, [actions, ready]);
  return actions;
}
