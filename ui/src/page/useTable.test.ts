import { describe, expect, it, vi } from 'vitest';
import type { TabularReviewGridDto } from '../api';
import { sampleGrid } from '../preview/sample';
import { ok, readyState, refused, ws } from './fixtures';
import { PageStore } from './store';
import { cellAt } from './table';
import { tableActions } from './useTable';
import type { TableCommands } from './useTable';

const served: TabularReviewGridDto = { ...sampleGrid, workspaceId: 'a' };
const confirmed = (grid: TabularReviewGridDto): TabularReviewGridDto => ({ ...grid, gate: { ...grid.gate, confirmedCritical: 3 } });
const fee = { rowId: 'row-license-b', columnId: 'col-fees' };

function setup(change: Partial<TableCommands> = {}, runtime: 'ready' | 'preview' | 'loading' = 'ready') {
  const store = new PageStore(readyState([ws('a')], { runtime }));
  const calls: TableCommands = {
    tabularCreateGrid: vi.fn(() => ok({ gridId: served.gridId, grid: served, uiState: 'success' as const })),
    tabularRunColumn: vi.fn(() => ok({ runId: 'run-1', grid: served, uiState: 'running' as const })),
    tabularConfirmCell: vi.fn(() => ok({ gridId: served.gridId, grid: confirmed(served), uiState: 'needsReview' as const })),
    tabularSetVerdict: vi.fn(() => ok({ gridId: served.gridId, grid: confirmed(served), uiState: 'needsReview' as const })),
    ...change,
  };
  return { store, calls, table: tableActions(store, calls) };
}

describe('the grid refresh', () => {
  it('loads the workspace grid and closes the reader', async () => {
    const { store, calls, table } = setup();
    store.update((s) => ({ ...s, table: { grid: sampleGrid, reader: fee } }));
    await table.refresh();
    expect(calls.tabularCreateGrid).toHaveBeenCalledWith({ workspaceId: 'a', title: 'License portfolio' });
    expect(store.state.table).toEqual({ grid: served, reader: null });
  });

  it.each([
    ['preview', 'preview', sampleGrid],
    ['loading', 'loading', null],
  ] as const)('in %s makes no call', async (_, runtime, grid) => {
    const { store, calls, table } = setup({}, runtime);
    await table.refresh();
    expect(calls.tabularCreateGrid).not.toHaveBeenCalled();
    expect(store.state.table.grid).toEqual(grid);
  });

  it.each([
    ['stopped', 'a', served],
    ['restarted', 'a', served],
    // Another workspace's grid is not what the page showed for this one.
    ['stopped', 'b', null],
  ] as const)('with the program %s keeps the grid it showed of the same workspace (grid of %s)', async (runtime, gridOf, kept) => {
    const { store, calls, table } = setup();
    store.update((s) => ({ ...s, runtime, table: { grid: { ...served, workspaceId: gridOf }, reader: null } }));
    await table.refresh();
    expect(calls.tabularCreateGrid).not.toHaveBeenCalled();
    expect(store.state.table.grid).toEqual(kept === null ? null : { ...kept, workspaceId: gridOf });
  });

  it('a failure shows its notice', async () => {
    const { store, table } = setup({ tabularCreateGrid: () => refused('forbidden') });
    await table.refresh();
    expect(store.state.notice).toEqual({ tone: 'error', title: 'Review grid unavailable', detail: 'forbidden' });
  });
});

describe('grid actions', () => {
  it.each([
    ['confirm', 'tabularConfirmCell'],
    ['correct', 'tabularSetVerdict'],
    ['reject', 'tabularSetVerdict'],
  ] as const)('a %s goes to %s with the workspace id and shows the answer', async (verdict, command) => {
    const { store, calls, table } = setup();
    await table.refresh();
    table.openCell(fee);
    table.setVerdict(verdict);
    await vi.waitFor(() => expect(store.state.busy.table).toBeNull());
    expect(calls[command]).toHaveBeenCalledWith({ gridId: 'grid-license-portfolio', ...fee, verdict, workspaceId: 'a' });
    expect(store.state.table.grid?.gate.confirmedCritical).toBe(3);
    expect(store.state.table.reader).toEqual(fee);
  });

  it('a column run takes the answer and names the run; a second waits its turn', async () => {
    const { store, calls, table } = setup();
    await table.refresh();
    table.runColumn('col-parties');
    table.runColumn('col-scope');
    await vi.waitFor(() => expect(store.state.notice).toEqual({ tone: 'info', title: 'Column run started', detail: 'run-1' }));
    expect(calls.tabularRunColumn).toHaveBeenCalledTimes(1);
    expect(calls.tabularRunColumn).toHaveBeenCalledWith({ gridId: 'grid-license-portfolio', columnId: 'col-parties', workspaceId: 'a' });
  });

  it.each([
    ['run', { tabularRunColumn: () => refused('notFound') }, 'Column not run'],
    ['verdict', { tabularConfirmCell: () => refused('internal') }, 'Cell verdict not saved'],
  ] as const)('a failed %s keeps the grid', async (which, change, title) => {
    const { store, table } = setup(change as Partial<TableCommands>);
    await table.refresh();
    table.openCell(fee);
    if (which === 'run') table.runColumn('col-fees');
    else table.setVerdict('confirm');
    await vi.waitFor(() => expect(store.state.notice?.title).toBe(title));
    expect(store.state.table.grid).toBe(served);
  });

  it('in preview change the sample grid without a call', async () => {
    const { store, calls, table } = setup({}, 'preview');
    await table.refresh();
    table.openCell(fee);
    table.setVerdict('confirm');
    await vi.waitFor(() => expect(store.state.busy.table).toBeNull());
    expect(cellAt(store.state.table.grid, fee)?.gateStatus).toBe('confirmed');
    expect(store.state.table.grid?.gate.blockedReasons[0]).toBe('3 critical cells need individual checkoff');
    expect(calls.tabularConfirmCell).not.toHaveBeenCalled();
  });

  it('nothing runs without a grid', () => {
    const { calls, table } = setup();
    table.runColumn('col-fees');
    expect(calls.tabularRunColumn).not.toHaveBeenCalled();
  });
});
