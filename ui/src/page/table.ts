// The Table tab's review grid for the selected workspace, the cell open in
// the source reader, and the preview's own column runs and verdicts: the
// slice and its transitions, each a function of the slice alone. Pure:
// ./useTable makes the calls, ./state puts the slice into the page state.
import { counted, forCount } from '../logic/counts';
import type { TabularCellDto, TabularGateDto, TabularReviewGridDto } from '../api';
import { sampleGrid } from '../preview/sample';

export type TableVerdict = 'confirm' | 'correct' | 'reject';

export interface CellRef {
  rowId: string;
  columnId: string;
}

export interface TableState {
  grid: TabularReviewGridDto | null;
  /** The cell open in the source reader. */
  reader: CellRef | null;
}

export const initialTable: TableState = { grid: null, reader: null };

export const verdictGateStatus: Record<TableVerdict, string> = { confirm: 'confirmed', correct: 'corrected', reject: 'rejected' };

export function cellAt(grid: TabularReviewGridDto | null, ref: CellRef | null): TabularCellDto | null {
  if (grid === null || ref === null) return null;
  const row = grid.rows.find((r) => r.rowId === ref.rowId);
  return row?.cells.find((c) => c.columnId === ref.columnId) ?? null;
}

// ---- Refreshes: a change of workspace or runtime clears the grid and closes the reader.

export function tableEmptied(t: TableState): TableState {
  return { ...t, grid: null, reader: null };
}

export function tableSampled(t: TableState): TableState {
  return { ...t, grid: sampleGrid, reader: null };
}

export function gridLoaded(t: TableState, grid: TabularReviewGridDto): TableState {
  return { ...t, grid };
}

export function readerOpened(t: TableState, ref: CellRef): TableState {
  return { ...t, reader: ref };
}

export function readerClosed(t: TableState): TableState {
  return { ...t, reader: null };
}

/** The cell a row's document name opens: its first cell with a citation, or else its first cell. */
export function rowOpenTarget(cells: readonly TabularCellDto[]): CellRef | null {
  const cell = cells.find((c) => c.citationId !== null) ?? cells[0];
  return cell ? { rowId: cell.rowId, columnId: cell.columnId } : null;
}

// ---- The preview's gate: counted from the cells, never ready outside the desktop runtime.

export function previewGate(grid: TabularReviewGridDto): TabularGateDto {
  const critical = grid.rows.flatMap((r) => r.cells).filter((c) => c.criticality === 'critical');
  const confirmed = critical.filter((c) => c.gateStatus === 'confirmed' || c.gateStatus === 'corrected').length;
  const open = Math.max(critical.length - confirmed, 0);
  return {
    confirmedCritical: confirmed,
    totalCritical: critical.length,
    exportReady: false,
    blockedReasons: [
      `${counted(open, 'critical cell')} ${forCount(open, 'needs', 'need')} individual checkoff`,
      'Preview export stays gated outside the desktop runtime',
    ],
  };
}

function withCells(grid: TabularReviewGridDto, change: (c: TabularCellDto) => TabularCellDto): TabularReviewGridDto {
  const changed = { ...grid, rows: grid.rows.map((r) => ({ ...r, cells: r.cells.map(change) })) };
  return { ...changed, gate: previewGate(changed) };
}

/** A preview column run: every cell of the column runs, except those in error or with a changed source. */
export function previewColumnRun(grid: TabularReviewGridDto, columnId: string): TabularReviewGridDto {
  return withCells(grid, (c) =>
    c.columnId === columnId && c.runState !== 'error' && c.runState !== 'stale' ? { ...c, runState: 'running' } : c,
  );
}

export function previewVerdict(grid: TabularReviewGridDto, ref: CellRef, verdict: TableVerdict): TabularReviewGridDto {
  return withCells(grid, (c) =>
    c.rowId === ref.rowId && c.columnId === ref.columnId ? { ...c, gateStatus: verdictGateStatus[verdict] } : c,
  );
}

// ---- What a cell shows.

export type CellFace =
  | { kind: 'missing' }
  | { kind: 'chip'; chip: string; action: string | null }
  | { kind: 'gap' }
  | { kind: 'answer'; value: string; citation: string; gate: string; sureness: string };

/** Status words read with blanks for underscores. */
export function statusText(word: string): string {
  return word.replaceAll('_', ' ');
}

export function cellFace(cell: TabularCellDto | null): CellFace {
  if (cell === null) return { kind: 'missing' };
  if (cell.runState === 'running') return { kind: 'chip', chip: 'Running', action: null };
  if (cell.runState === 'error') return { kind: 'chip', chip: 'Error', action: 'Retry' };
  if (cell.runState === 'stale') return { kind: 'chip', chip: 'Source changed', action: 'Rerun' };
  if (cell.gateStatus === 'gap') return { kind: 'gap' };
  return {
    kind: 'answer',
    value: cell.value ?? 'No value',
    citation: cell.citationId ?? '',
    gate: statusText(cell.gateStatus),
    sureness: statusText(cell.surenessLabel),
  };
}
