import type { ReviewPacketSummaryDto, WorkerRunDto } from '../api';
import { modelById } from './composer';
import type { Choice } from './composer';
import { runStateText } from './sessions';

export const CONTEXT_LIMIT = 1_000_000;
export const BUDGET_LIMIT_CENTS = 80;
export const LATENCY_LIMIT_S = 45;

/** Token amounts: "k" from a thousand, "M" from a million, one decimal unless whole. */
export function formatTokens(n: number): string {
  const scaled = (value: number, suffix: string) => {
    const rounded = Math.round(value * 10) / 10;
    return `${Number.isInteger(rounded) ? rounded : rounded.toFixed(1)}${suffix}`;
  };
  if (n >= 1_000_000) return scaled(n / 1_000_000, 'M');
  if (n >= 1000) return scaled(n / 1000, 'k');
  return String(n);
}

export interface RefRow {
  id: string;
  title: string;
  detail: string;
}

export interface ContextFigures {
  modeModelEffort: string;
  route: string;
  contextText: string;
  contextPercent: number;
  budgetText: string;
  budgetPercent: number;
  cards: { title: string; rows: RefRow[] }[];
}

/** The run the tab speaks of: the last active one, else the last one. */
export function focusRun(runs: readonly WorkerRunDto[]): WorkerRunDto | null {
  return [...runs].reverse().find((r) => r.active) ?? runs[runs.length - 1] ?? null;
}

export function contextFigures(
  runs: readonly WorkerRunDto[],
  packets: readonly ReviewPacketSummaryDto[],
  choice: Choice,
  attached: number,
): ContextFigures {
  const r = focusRun(runs);
  const model = modelById(choice.modelId);
  const events = runs.reduce((sum, run) => sum + run.events.length, 0);
  const used = Math.min(CONTEXT_LIMIT, 18_400 + 2_200 * attached + 1_800 * packets.length + 160 * events);
  const cents = Math.max(18, 6 * runs.length + 4 * packets.length);
  const latency = r?.closeout ? Math.round(r.closeout.durationMs / 1000) : 18;
  const dollars = (c: number) => (c / 100).toFixed(2);

  const evidence: RefRow[] =
    packets.length === 0
      ? [{ id: 'source:none', title: 'No source refs attached', detail: 'metadata only' }]
      : packets.slice(0, 3).map((p, i) => ({
          id: p.packetId,
          title: `${p.status} review packet`,
          detail: `source evidence · citation eligible · freshness t-${i + 1}`,
        }));
  const toolRows = runs
    .flatMap((run) =>
      run.events
        .filter((e) => e.kind.includes('tool'))
        .slice(0, 2)
        .map((e) => ({ id: `${run.runId}:event-${e.sequence}`, title: e.kind, detail: 'tool result metadata' })),
    )
    .slice(0, 4);

  return {
    modeModelEffort: `${choice.runMode} / ${model?.label ?? choice.modelId} / ${choice.effort}`,
    route: r ? `${r.harnessId} / ${r.modelId}` : `${model?.provider ?? ''} / ${choice.modelId}`,
    contextText: `${formatTokens(used)} / ${formatTokens(CONTEXT_LIMIT)} tokens`,
    contextPercent: Math.round((used / CONTEXT_LIMIT) * 100),
    budgetText: `$${dollars(cents)} / $${dollars(BUDGET_LIMIT_CENTS)} · ${latency}s / ${LATENCY_LIMIT_S}s · anomaly=false`,
    budgetPercent: Math.round((cents / BUDGET_LIMIT_CENTS) * 100),
    cards: [
      { title: 'Source-evidence refs', rows: evidence },
      {
        title: 'Veraze memory refs',
        rows: [{ id: 'memory:accepted-context-note', title: 'Accepted context note', detail: 'non-citable · scoped to this workspace' }],
      },
      {
        title: 'Task/request state',
        rows: [
          r
            ? { id: r.threadId, title: r.title, detail: `${runStateText(r.state)} · request metadata` }
            : { id: 'thread:none', title: 'No active request', detail: 'idle' },
        ],
      },
      {
        title: 'Scratchpad/checkpoint refs',
        rows: [{ id: 'checkpoint:composer-draft', title: 'Composer draft checkpoint', detail: 'recoverable ref · no prompt text shown' }],
      },
      { title: 'Tool-result refs', rows: toolRows },
    ],
  };
}
