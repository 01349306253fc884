import { describe, expect, it } from 'vitest';
import type { TabularCellDto } from '../api';
import { sampleGrid } from '../preview/sample';
import { cellAt, cellFace, previewColumnRun, previewGate, previewVerdict, rowOpenTarget } from './table';

const cell = (change: Partial<TabularCellDto>): TabularCellDto => ({
  rowId: 'r',
  columnId: 'c',
  value: '6% EUR',
  citationId: 'C047',
  surenessLabel: 'medium',
  runState: 'done',
  gateStatus: 'pending',
  criticality: 'critical',
  sourceHashCurrent: true,
  quote: null,
  locator: null,
  reasoning: '',
  ...change,
});

describe('cell faces', () => {
  it.each([
    ['a missing cell', null, { kind: 'missing' }],
    ['running before a gap', cell({ runState: 'running', gateStatus: 'gap' }), { kind: 'chip', chip: 'Running', action: null }],
    ['an error offers a retry', cell({ runState: 'error' }), { kind: 'chip', chip: 'Error', action: 'Retry' }],
    ['a stale cell offers a rerun', cell({ runState: 'stale' }), { kind: 'chip', chip: 'Source changed', action: 'Rerun' }],
    ['a gap', cell({ gateStatus: 'gap' }), { kind: 'gap' }],
    ['an answer, blanks for underscores', cell({ gateStatus: 'needs_review' }), { kind: 'answer', value: '6% EUR', citation: 'C047', gate: 'needs review', sureness: 'medium' }],
    ['no value', cell({ value: null, citationId: null }), { kind: 'answer', value: 'No value', citation: '', gate: 'pending', sureness: 'medium' }],
  ])('%s', (_, c, face) => {
    expect(cellFace(c)).toEqual(face);
  });
});

describe('a row opens', () => {
  it.each([
    ['its first cited cell', [cell({ columnId: 'a', citationId: null }), cell({ columnId: 'b' })], { rowId: 'r', columnId: 'b' }],
    ['else its first cell', [cell({ columnId: 'a', citationId: null }), cell({ columnId: 'b', citationId: null })], { rowId: 'r', columnId: 'a' }],
    ['nothing without cells', [], null],
  ])('%s', (_, cells, target) => {
    expect(rowOpenTarget(cells)).toEqual(target);
  });
});

describe('the preview gate', () => {
  it('is the sample grid gate', () => {
    expect(previewGate(sampleGrid)).toEqual(sampleGrid.gate);
  });

  it.each([
    ['confirm', 'confirmed', 3, '3 critical cells need individual checkoff'],
    ['correct', 'corrected', 3, '3 critical cells need individual checkoff'],
    ['reject', 'rejected', 2, '4 critical cells need individual checkoff'],
  ] as const)('a %s on the rejected fee cell', (verdict, status, confirmed, reason) => {
    const ref = { rowId: 'row-license-b', columnId: 'col-fees' };
    const grid = previewVerdict(sampleGrid, ref, verdict);
    expect(cellAt(grid, ref)?.gateStatus).toBe(status);
    expect(grid.gate.confirmedCritical).toBe(confirmed);
    expect(grid.gate.blockedReasons[0]).toBe(reason);
    expect(grid.gate.exportReady).toBe(false);
  });

  it('a confirm on an already confirmed cell counts once', () => {
    const grid = previewVerdict(sampleGrid, { rowId: 'row-license-a', columnId: 'col-fees' }, 'confirm');
    expect(grid.gate.confirmedCritical).toBe(2);
  });

  it('never counts below zero cells needing checkoff', () => {
    const all = sampleGrid.rows.flatMap((r) => r.cells).filter((c) => c.criticality === 'critical');
    const grid = all.reduce((g, c) => previewVerdict(g, c, 'correct'), sampleGrid);
    expect(grid.gate).toMatchObject({ confirmedCritical: 6, totalCritical: 6, exportReady: false });
    expect(grid.gate.blockedReasons[0]).toBe('0 critical cells need individual checkoff');
  });
});

describe('a preview column run', () => {
  it('runs the column but leaves its error and stale cells', () => {
    const states = (columnId: string) => {
      const grid = previewColumnRun(sampleGrid, columnId);
      return grid.rows.map((r) => r.cells.find((c) => c.columnId === columnId)?.runState);
    };
    expect(states('col-scope')).toEqual(['running', 'running', 'stale']);
    expect(states('col-language')).toEqual(['running', 'error', 'running']);
    expect(previewColumnRun(sampleGrid, 'col-scope').rows[0]?.cells.find((c) => c.columnId === 'col-parties')?.runState).toBe('done');
  });
});
