import { describe, expect, it } from 'vitest';
import type { HarnessRunEventDto, WorkerRunDto } from '../api';
import { runRecord } from './fixtures';
import { samplePackets } from '../preview/sample';
import { FOLD_CHARS, foldText, footerChips, formatChangeCount, formatElapsed, runEventCounts, runTurns, toolKind, turnText } from './transcript';

const run = (events: [string, string][], extra: Partial<WorkerRunDto> = {}): WorkerRunDto =>
  runRecord({
    workspaceId: 'w',
    title: 'Summarise the intake',
    startedAtMs: 1,
    eventChannel: 'c',
    events: events.map(([kind, detail], i): HarnessRunEventDto => ({ runId: 'r1', sequence: i + 1, kind, detail })),
    ...extra,
  });

const closeout = (resultText: string | null, summary = 'Summary', durationMs = 4200) => ({
  summary,
  resultText,
  durationMs,
  costMicroUsd: null,
  reviewPacketId: null,
});

describe('transcript of a run', () => {
  it('gives each message its own block, reads a file and ends with the closeout', () => {
    const [user, assistant] = runTurns(
      run(
        [
          ['token', 'ev 000001 Absatz geprueft'],
          ['token', 'ev 000002 Absatz geprueft'],
          ['tool_use', 'Read: src/a.txt'],
          ['completed', 'done'],
        ],
        { closeout: closeout('All done.') },
      ),
      [],
    );
    expect(user?.blocks).toEqual([{ kind: 'markdown', text: 'Summarise the intake' }]);
    expect(assistant?.blocks).toEqual([
      { kind: 'markdown', text: 'ev 000001 Absatz geprueft' },
      { kind: 'markdown', text: 'ev 000002 Absatz geprueft' },
      expect.objectContaining({ kind: 'tool', tool: 'read', title: 'Read', file: 'src/a.txt', command: null, output: 'Read: src/a.txt' }),
      { kind: 'markdown', text: 'All done.' },
    ]);
    expect(assistant?.elapsed).toBe('4.2s');
  });

  it('maps the other event kinds to their blocks', () => {
    const [, assistant] = runTurns(
      run([
        ['reasoning', 'x'.repeat(120)],
        ['run_failed', 'exit 2'],
        ['waiting_for_approval', 'write notes.md'],
        ['artifact', 'out/reports/memo.md'],
        ['tool_use', 'Bash: ls -la'],
        ['tool_use', 'Edit: rename the heading'],
        ['grep_call', ''],
        ['started', 'ignored'],
        ['linesDropped', '1 output line of 70000022 bytes was too long to keep and was dropped'],
        ['eventsLeftOut', '99001 events left out here; a run keeps its first 200 and its latest 800 events'],
      ]),
      [],
    );
    const blocks = assistant?.blocks ?? [];
    expect(blocks[0]).toMatchObject({ kind: 'thinking', preview: 'x'.repeat(96) });
    expect(blocks[1]).toMatchObject({ kind: 'tool', error: true, command: 'exit 2' });
    expect(blocks[2]).toEqual({ kind: 'markdown', text: '_Waiting for approval — write notes.md_' });
    expect(blocks[3]).toMatchObject({ kind: 'tool', tool: 'edit', title: 'Wrote', file: 'memo.md' });
    expect(blocks[4]).toMatchObject({ tool: 'bash', command: 'ls -la', file: null });
    expect(blocks[5]).toMatchObject({ tool: 'edit', command: 'rename the heading', file: null });
    expect(blocks[6]).toMatchObject({ tool: 'search', title: '' });
    expect(blocks[7]).toEqual({ kind: 'markdown', text: '_1 output line of 70000022 bytes was too long to keep and was dropped_' });
    expect(blocks[8]).toEqual({ kind: 'markdown', text: '_99001 events left out here; a run keeps its first 200 and its latest 800 events_' });
    expect(blocks).toHaveLength(9);
  });

  it('does not repeat a closeout equal to the last prose, and falls back without blocks', () => {
    const [, same] = runTurns(run([['text_delta', 'Final answer']], { closeout: closeout(null, ' Final answer ') }), []);
    expect(same?.blocks).toEqual([{ kind: 'markdown', text: 'Final answer' }]);
    const [, idle] = runTurns(run([]), []);
    expect(idle?.blocks).toEqual([{ kind: 'markdown', text: 'Open a session tab or start a run to continue this workspace.' }]);
    const [, busy] = runTurns(run([['token', '   ']], { active: true }), []);
    expect(busy?.blocks).toEqual([{ kind: 'markdown', text: 'Working in this workspace. Changes appear in the inspector.' }]);
  });

  it('carries the change chips of the closeout packet', () => {
    const packet = samplePackets[0];
    if (!packet) throw new Error('sample packet missing');
    const [, assistant] = runTurns(run([], { closeout: { ...closeout('ok'), reviewPacketId: packet.packetId } }), samplePackets);
    expect(assistant?.chips).toEqual(packet.groupedChanges.map((g) => ({ title: g.title, count: g.changeCount })));
  });

  it('copies a turn as text', () => {
    const [, assistant] = runTurns(run([['token', 'Hi'], ['tool_use', 'Bash: ls']]), []);
    expect(assistant && turnText(assistant)).toBe('Hi\n\n$ ls\nBash: ls');
  });
});

describe('event counts', () => {
  const numbered = (pairs: [string, number][]): WorkerRunDto =>
    runRecord({ events: pairs.map(([kind, sequence]): HarnessRunEventDto => ({ runId: 'r1', sequence, kind, detail: '' })) });
  it.each<[string, [string, number][], { total: number; shown: number }]>([
    ['a short run', [['token', 0], ['toolCall', 1], ['complete', 2]], { total: 3, shown: 3 }],
    ['no events', [], { total: 0, shown: 0 }],
    // The first two, 99,001 left out, the latest two: numbers 0 and 1, then 99,003 and 99,004.
    ['a long run', [['token', 0], ['token', 1], ['eventsLeftOut', 2], ['token', 99_003], ['complete', 99_004]], { total: 99_005, shown: 4 }],
    ['lines too long to read', [['token', 0], ['linesDropped', 1], ['complete', 2]], { total: 2, shown: 2 }],
  ])('%s', (_, pairs, counts) => expect(runEventCounts(numbered(pairs))).toEqual(counts));
});

describe('folding a long text', () => {
  const lines = (n: number) => Array.from({ length: n }, (_, i) => `line ${i + 1}`).join('\n');
  it.each<[string, string, string | null, number]>([
    ['a short text stays whole', 'ev 000001 Absatz geprueft', null, 0],
    ['twenty lines stay whole', lines(20), null, 0],
    ['past twenty lines the rest folds', lines(25), lines(20), lines(25).length - lines(20).length],
    ['a long line is cut at the bound', 'w'.repeat(4000), 'w'.repeat(FOLD_CHARS), 4000 - FOLD_CHARS],
  ])('%s', (_, text, shown, hidden) => {
    const fold = foldText(text);
    expect(fold?.shown ?? null).toBe(shown);
    expect(fold?.hidden ?? 0).toBe(hidden);
  });
  it('ends at a line near the bound rather than within one', () => {
    const text = `${'a'.repeat(1000)}\n${'b'.repeat(2000)}`;
    expect(foldText(text)).toEqual({ shown: 'a'.repeat(1000), hidden: 2001 });
  });
});

describe('tool kinds', () => {
  it.each([
    ['run_workflow', 'workflow'],
    ['cat', 'read'],
    ['ApplyPatch', 'edit'],
    ['Glob', 'search'],
    ['WebFetch', 'web'],
    ['sub_agent', 'task'],
    ['exec', 'bash'],
    ['mystery', 'generic'],
    // The order decides: "view" is tested before "web".
    ['webview', 'read'],
  ])('%s is %s', (name, kind) => expect(toolKind(name)).toBe(kind));
});

describe('formatters', () => {
  it.each([
    [0, '0.0s'],
    [4249, '4.2s'],
    [59_900, '59.9s'],
    [60_000, '1m, 0s'],
    [125_400, '2m, 5s'],
  ])('elapsed %d ms reads %s', (ms, text) => expect(formatElapsed(ms)).toBe(text));

  it.each([
    [999, '999'],
    [1000, '1k'],
    [1500, '1.5k'],
    [1999, '2k'],
    [9949, '9.9k'],
    [12_345, '12k'],
  ])('count %d reads %s', (n, text) => expect(formatChangeCount(n)).toBe(text));

  it('folds chips past five', () => {
    const chips = [1, 2, 3, 4, 5, 6, 7].map((count) => ({ title: `g${count}`, count }));
    expect(footerChips(chips).more).toEqual({ count: 2, sum: 13 });
    expect(footerChips(chips.slice(0, 5)).more).toBeNull();
  });
});
