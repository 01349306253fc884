import type { TabularCellDto, TabularColumnDto } from '../api';
import { counted } from '../logic/counts';
import { usePage, usePageState } from '../page/context';
import { cellAt, cellFace, rowOpenTarget, statusText } from '../page/table';
import type { CellRef } from '../page/table';
import { Dialog } from './Dialog';
import { Pill } from './Pill';

/** The Table tab: the review grid, its column runs and the source reader. */
export function TableTab() {
  const { table } = usePage();
  const state = usePageState('busy', 'table');
  const grid = state.table.grid;
  if (grid === null) {
    return (
      <div className="table-tab" data-testid="table-tab">
        <p className="muted">Review grid is loading.</p>
      </div>
    );
  }
  const off = state.busy.table !== null;
  const { gate } = grid;
  const label = (columnId: string) => grid.columns.find((c) => c.columnId === columnId)?.label;
  const reader = state.table.reader;
  return (
    <div className="table-tab" data-testid="table-tab">
      <header className="row">
        <div>
          <h3>Review grid</h3>
          <span className="muted">{grid.subtitle}</span>
        </div>
        <Pill tone={gate.exportReady ? 'ok' : 'warning'}>{gate.exportReady ? 'Export ready' : 'Export gated'}</Pill>
      </header>
      <div className="table-strip" data-testid="table-gate">
        <strong>{`${gate.confirmedCritical} of ${gate.totalCritical} critical cells confirmed`}</strong>
        <span className="muted">{gate.exportReady ? 'Export and Review packet packaging are available.' : gate.blockedReasons.join(' · ')}</span>
      </div>
      <div className="table-toolbar row">
        <button type="button">{grid.title}</button>
        {grid.columns.slice(0, 3).map((c) => (
          <button key={c.columnId} type="button" disabled={off} onClick={() => table.runColumn(c.columnId)}>
            {`Run ${c.label}`}
          </button>
        ))}
        {grid.templates.map((t) => (
          <Pill key={t.templateId}>{`${t.name} · ${t.columnCount}`}</Pill>
        ))}
        <button type="button">Share</button>
        <button type="button" disabled={!gate.exportReady}>
          Export
        </button>
      </div>
      <div className="table-body">
        <aside className="table-analysis" aria-label="Analysis">
          <h4>
            Analysis <span className="muted">{counted(grid.observations.length, 'observation')}</span>
          </h4>
          {grid.observations.map((o) => {
            const ref = { rowId: o.rowId, columnId: o.columnId };
            return (
              <button key={o.observationId} type="button" className="table-observation" disabled={cellAt(grid, ref) === null} onClick={() => table.openCell(ref)}>
                <strong>{o.label}</strong>
                <span>{o.detail}</span>
                <span className="muted">{o.citationId}</span>
              </button>
            );
          })}
        </aside>
        <div className="table-scroll">
          <table className="review-grid" aria-label={grid.title}>
            <colgroup>
              <col style={{ width: 220 }} />
              {grid.columns.map((c) => (
                <col key={c.columnId} style={{ minWidth: 150 }} />
              ))}
            </colgroup>
            <thead>
              <tr>
                <th>Document</th>
                {grid.columns.map((c) => (
                  <ColumnHead key={c.columnId} column={c} />
                ))}
              </tr>
            </thead>
            <tbody>
              {grid.rows.map((r) => {
                const target = rowOpenTarget(r.cells);
                return (
                  <tr key={r.rowId} data-testid="grid-row">
                    <th scope="row">
                      <button type="button" className="link" disabled={target === null} onClick={() => target && table.openCell(target)}>
                        {r.documentName}
                      </button>
                      {!r.sourceHashCurrent && <span className="muted"> source changed</span>}
                    </th>
                    {grid.columns.map((c) => {
                      const ref = { rowId: r.rowId, columnId: c.columnId };
                      const cell = r.cells.find((x) => x.columnId === c.columnId) ?? null;
                      return (
                        <td key={c.columnId} data-testid={`cell-${r.rowId}-${c.columnId}`}>
                          <GridCell cell={cell} onOpen={() => table.openCell(ref)} />
                        </td>
                      );
                    })}
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>
      </div>
      {reader !== null && (
        <SourceReader
          at={reader}
          cell={cellAt(grid, reader)}
          documentName={grid.rows.find((r) => r.rowId === reader.rowId)?.documentName}
          columnName={label(reader.columnId)}
        />
      )}
    </div>
  );
}

function ColumnHead({ column }: { column: TabularColumnDto }) {
  return (
    <th scope="col">
      {column.label}
      {column.criticality === 'critical' && <span className="critical-dot" role="img" aria-label="critical" />}
    </th>
  );
}

function GridCell({ cell, onOpen }: { cell: TabularCellDto | null; onOpen: () => void }) {
  const face = cellFace(cell);
  if (face.kind === 'missing') return <span className="muted">Not run</span>;
  return (
    <button type="button" className="grid-cell" onClick={onOpen}>
      {face.kind === 'chip' && (
        <>
          <Pill>{face.chip}</Pill>
          {face.action && <span className="muted"> {face.action}</span>}
        </>
      )}
      {face.kind === 'gap' && <span className="muted">could not be safely supported</span>}
      {face.kind === 'answer' && (
        <>
          <span>{face.value}</span>
          <span className="muted"> {face.citation}</span>
          <span> {face.gate}</span>
          <span className="muted"> {face.sureness}</span>
        </>
      )}
    </button>
  );
}

function SourceReader({ at, cell, documentName, columnName }: { at: CellRef; cell: TabularCellDto | null; documentName?: string; columnName?: string }) {
  const { table } = usePage();
  const state = usePageState('busy');
  const off = state.busy.table !== null;
  return (
    <Dialog
      eyebrow="Source reader"
      title={`${documentName ?? 'Source'} · ${columnName ?? 'Cell'}`}
      subtitle={`${cell?.citationId ?? 'No citation'} · ${cell?.locator ?? 'No locator'}`}
      describedBy={null}
      closeLabel="Close source reader"
      className="source-reader"
      boxData={{ cell: `${at.rowId}/${at.columnId}` }}
      onClose={table.closeReader}
      aboveFrame
      footer={
        <>
          <button type="button" disabled={off} onClick={() => table.setVerdict('confirm')}>
            Confirm
          </button>
          <button type="button" disabled={off} onClick={() => table.setVerdict('correct')}>
            Correct
          </button>
          <button type="button" disabled={off} onClick={() => table.setVerdict('reject')}>
            Reject
          </button>
        </>
      }
    >
      <section aria-label="Source">
        <h3>Source</h3>
        {cell?.quote ? <mark>{cell.quote}</mark> : <p className="muted">No anchored quote is available for this cell.</p>}
        <p className="muted">{cell?.locator ?? 'Source location unavailable'}</p>
      </section>
      <section aria-label="Reasoning">
        <h3>Reasoning</h3>
        <p>{cell?.reasoning}</p>
        {cell && (
          <div className="row" data-testid="reader-chips">
            <Pill>{statusText(cell.gateStatus)}</Pill>
            <Pill>{statusText(cell.runState)}</Pill>
            <Pill>{statusText(cell.surenessLabel)}</Pill>
          </div>
        )}
      </section>
    </Dialog>
  );
}
