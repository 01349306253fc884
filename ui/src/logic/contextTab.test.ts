import { describe, expect, it } from 'vitest';
import type { WorkerRunDto } from '../api';
import { contextFigures, formatTokens } from './contextTab';
import { runRecord } from './fixtures';
import { samplePackets } from '../preview/sample';
import { rosterDuration } from './sessions';

const run = (runId: string, active: boolean, events: string[], durationMs: number | null): WorkerRunDto =>
  runRecord({
    workspaceId: 'w',
    modelId: 'claude-opus-4-8-1m',
    runMode: 'fast',
    effort: 'max',
    threadId: `thread-${runId}`,
    runId,
    title: `Title ${runId}`,
    state: active ? 'inProgress' : 'completed',
    active,
    events: events.map((kind, i) => ({ runId, sequence: i + 1, kind, detail: '' })),
    closeout: durationMs === null ? null : { summary: 's', resultText: null, durationMs, costMicroUsd: null, reviewPacketId: null },
  });

const choice = { modelId: 'claude-fable-5', runMode: 'plan' as const, effort: 'high' };

describe('context figures', () => {
  it('without runs or packets', () => {
    const f = contextFigures([], [], choice, 0);
    expect(f.modeModelEffort).toBe('plan / Fable 5 / high');
    expect(f.route).toBe('Claude Code / claude-fable-5');
    expect(f.contextText).toBe('18.4k / 1M tokens');
    expect(f.contextPercent).toBe(2);
    expect(f.budgetText).toBe('$0.18 / $0.80 · 18s / 45s · anomaly=false');
    expect(f.cards.map((c) => c.rows[0]?.id)).toEqual([
      'source:none',
      'memory:accepted-context-note',
      'thread:none',
      'checkpoint:composer-draft',
      undefined,
    ]);
  });

  it('speaks of the last active run and counts runs, packets, events and attachments', () => {
    const runs = [
      run('r1', false, ['tool_use', 'tool_use', 'tool_use'], 61_600),
      run('r2', true, ['tool_result', 'token'], 3_000),
      run('r3', false, ['tool_use', 'tool_use'], 9_000),
    ];
    const packets = samplePackets.slice(0, 4);
    const f = contextFigures(runs, packets, choice, 2);
    expect(f.route).toBe('claude-code / claude-opus-4-8-1m');
    const used = 18_400 + 2 * 2_200 + packets.length * 1_800 + 7 * 160;
    expect(f.contextText).toBe(`${formatTokens(used)} / 1M tokens`);
    const cents = Math.max(18, 18 + 4 * packets.length);
    expect(f.budgetText).toBe(`$${(cents / 100).toFixed(2)} / $0.80 · 3s / 45s · anomaly=false`);
    expect(f.cards[2]?.rows).toEqual([{ id: 'thread-r2', title: 'Title r2', detail: 'running · request metadata' }]);
    expect(f.cards[4]?.rows.map((r) => r.id)).toEqual(['r1:event-1', 'r1:event-2', 'r2:event-1', 'r3:event-1']);
    expect(f.cards[0]?.rows).toHaveLength(Math.min(3, packets.length));
    expect(f.cards[0]?.rows[0]?.detail).toBe('source evidence · citation eligible · freshness t-1');
  });

  it('caps the context at the limit', () => {
    const many = run('r', false, Array.from({ length: 7000 }, () => 'token'), null);
    expect(contextFigures([many], [], choice, 0).contextText).toBe('1M / 1M tokens');
    expect(contextFigures([many], [], choice, 0).contextPercent).toBe(100);
  });

  it.each([
    [999, '999'],
    [1000, '1k'],
    [18_400, '18.4k'],
    [1_250_000, '1.3M'],
  ])('tokens %d read %s', (n, text) => expect(formatTokens(n)).toBe(text));

  it.each([
    [999, '999 ms'],
    [42_000, '42 sec'],
    [125_000, '2 min'],
  ])('roster duration %d reads %s', (ms, text) => expect(rosterDuration(ms)).toBe(text));
});
