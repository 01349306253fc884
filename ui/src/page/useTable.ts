import { useEffect, useMemo } from 'react';
import * as api from '../api';
import { isLost } from '../logic/runtime';
import { unwrap } from '../logic/unwrap';
import type { PageStore } from './store';
import { useSelect } from './store';
import { gridLoaded, previewColumnRun, previewVerdict, readerClosed, readerOpened, tableEmptied, tableSampled } from './table';
import type { CellRef, TableVerdict } from './table';

export type TableCommands = Pick<typeof api, 'tabularCreateGrid' | 'tabularRunColumn' | 'tabularConfirmCell' | 'tabularSetVerdict'>;

export const GRID_TITLE = 'License portfolio';

export interface TableActions {
  refresh(): Promise<void>;
  runColumn(columnId: string): void;
  /** Gives the cell open in the source reader its verdict. */
  setVerdict(verdict: TableVerdict): void;
  openCell(ref: CellRef): void;
  closeReader(): void;
}

export function tableActions(store: PageStore, commands: TableCommands): TableActions {
  /** One grid action at a time, and none without a grid. */
  const act = (marker: 'run' | 'verdict', body: (ready: boolean) => Promise<void>): void => {
    const { runtime, table } = store.state;
    if (table.grid === null || runtime === 'loading') return;
    void store.withBusy('table', marker, () => body(runtime === 'ready'));
  };

  return {
    refresh: async () => {
      const { runtime, table } = store.state;
      const workspaceId = store.state.workspaces.selectedId;
      // A program out of reach leaves its grid shown, as it leaves the matters.
      if (isLost(runtime) && table.grid?.workspaceId === workspaceId) return;
      // The grid shown belonged to the previous workspace or runtime state.
      store.updateSlice('table', tableEmptied);
      if (workspaceId === null) return;
      if (runtime !== 'ready') {
        if (runtime === 'preview') store.updateSlice('table', tableSampled);
        return;
      }
      try {
        const { grid } = await unwrap(commands.tabularCreateGrid({ workspaceId, title: GRID_TITLE }));
        if (store.state.workspaces.selectedId === workspaceId && store.state.runtime === 'ready') store.updateSlice('table', (t) => gridLoaded(t, grid));
      } catch (error) {
        store.fail('Review grid unavailable', error);
      }
    },

    runColumn: (columnId) =>
      act('run', async (ready) => {
        const grid = store.state.table.grid;
        if (grid === null) return;
        if (!ready) {
          store.updateSlice('table', (t) => gridLoaded(t, previewColumnRun(grid, columnId)));
          return;
        }
        try {
          const answer = await unwrap(commands.tabularRunColumn({ gridId: grid.gridId, columnId, workspaceId: grid.workspaceId }));
          store.updateSlice('table', (t) => gridLoaded(t, answer.grid));
          store.notify({ tone: 'info', title: 'Column run started', detail: answer.runId });
        } catch (error) {
          store.fail('Column not run', error);
        }
      }),

    setVerdict: (verdict) =>
      act('verdict', async (ready) => {
        const { grid, reader } = store.state.table;
        if (grid === null || reader === null) return;
        if (!ready) {
          store.updateSlice('table', (t) => gridLoaded(t, previewVerdict(grid, reader, verdict)));
          return;
        }
        try {
          const req = { gridId: grid.gridId, rowId: reader.rowId, columnId: reader.columnId, verdict, workspaceId: grid.workspaceId };
          const answer = await unwrap(verdict === 'confirm' ? commands.tabularConfirmCell(req) : commands.tabularSetVerdict(req));
          store.updateSlice('table', (t) => gridLoaded(t, answer.grid));
        } catch (error) {
          store.fail('Cell verdict not saved', error);
        }
      }),

    openCell: (ref) => store.updateSlice('table', (t) => readerOpened(t, ref)),
    closeReader: () => store.updateSlice('table', readerClosed),
  };
}

/** The Table tab's grid: refreshed whenever the runtime state or the selected workspace changes. */
export function useTable(store: PageStore): TableActions {
  const actions = useMemo(() => tableActions(store, api), [store]);
  const runtime = useSelect(store, (s) => s.runtime);
  const workspaceId = useSelect(store, (s) => s.workspaces.selectedId);
  useEffect(() => {
    void actions.refresh();
  }, [actions, runtime, workspaceId]);
  return actions;
}
