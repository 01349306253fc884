import { describe, expect, it } from 'vitest';
import type { WorkerRunDto } from '../api';
import { runRecord } from './fixtures';
import { samplePackets } from '../preview/sample';
import { chatRuns, closeoutTexts, keptSession, runLabel, runStateText, shownRuns, shownSessions, workspaceSessions } from './sessions';

const run = (runId: string, threadId: string, startedAtMs: number, extra: Partial<WorkerRunDto> = {}): WorkerRunDto =>
  runRecord({ runId, threadId, startedAtMs, ...extra });

describe('sessions', () => {
  it('groups runs by thread in the order of their first run', () => {
    const sessions = workspaceSessions(
      [
        run('r3', 't2', 30, { state: 'failed' }),
        run('r1', 't1', 10),
        run('r2', 't2', 20),
        run('r4', 't1', 40, {
          state: 'inProgress',
          closeout: { summary: '', resultText: null, durationMs: 0, costMicroUsd: null, reviewPacketId: 'packet-intake-summary' },
        }),
        run('rx', 't9', 0, { workspaceId: 'other' }),
      ],
      samplePackets,
      'sample-workspace',
    );
    expect(sessions.map((s) => [s.id, s.title, s.detail])).toEqual([
      ['t1', 'title r1', 'claude-code · running'],
      ['t2', 'title r2', 'claude-code · failed'],
    ]);
    expect(sessions[0]?.changeStat).toMatch(/^\d+ changes?$/);
    expect(sessions[1]?.changeCount).toBeNull();
  });

  it.each([
    ['created', 'idle'],
    ['waitingForApproval', 'waiting-approval'],
    ['noChanges', 'no-changes'],
    ['interrupted', 'interrupted'],
    ['someNewState', 'some new state'],
  ])('%s reads %s', (state, text) => {
    expect(runStateText(state)).toBe(text);
  });
});

describe('active session and shown runs', () => {
  const runs = [run('r1', 't1', 10), run('r2', 't2', 20), run('r3', 't1', 30), run('r4', 't3', 40), run('r5', 't4', 50), run('r6', 't5', 60)];
  const sessions = workspaceSessions(runs, [], 'sample-workspace');

  it('shows tabs one to three and the fifth when the fifth is active', () => {
    expect(shownSessions(sessions, 't5').map((s) => s.id)).toEqual(['t1', 't2', 't3', 't5']);
    expect(shownSessions(sessions, 't2').map((s) => s.id)).toEqual(['t1', 't2', 't3', 't4']);
  });

  it('keeps an existing session, else takes the last, and waits while a new one is pending', () => {
    expect(keptSession(sessions, 't2', false)).toBe('t2');
    expect(keptSession(sessions, 'gone', false)).toBe('t5');
    expect(keptSession(sessions, null, true)).toBeNull();
  });

  it('orders a chat by when its runs were started, not by a clock set back', () => {
    // r1 was started while the clock ran an hour ahead; r0 is a record from before the start sequence.
    const stepped = [
      run('r2', 't1', 1_000, { startSequence: 2 }),
      run('r1', 't1', 3_601_000, { startSequence: 1 }),
      run('r0', 't1', 9_000_000),
    ];
    const chat = workspaceSessions(stepped, [], 'sample-workspace');
    expect(chatRuns(stepped, chat, 'sample-workspace', 't1', false).map((r) => r.runId)).toEqual(['r0', 'r1', 'r2']);
  });

  it('chooses the runs of the thread, or all of them', () => {
    expect(shownRuns(runs, 'sample-workspace', 't1').map((r) => r.runId)).toEqual(['r1', 'r3']);
    expect(shownRuns(runs, 'sample-workspace', 'empty')).toHaveLength(6);
    expect(chatRuns(runs, sessions, 'sample-workspace', null, false).map((r) => r.runId)).toEqual(['r1', 'r3']);
    expect(chatRuns(runs, sessions, 'sample-workspace', 't1', true)).toEqual([]);
  });
});

describe('closeout texts', () => {
  it.each([
    ['Added the guard.', 'Added the guard.', ['Added the guard.']],
    ['Added the guard.', ' Added the guard.\n', ['Added the guard.']],
    ['Added the guard.', 'Tests pass.', ['Added the guard.', 'Tests pass.']],
    ['', 'Tests pass.', ['Tests pass.']],
    ['Added the guard.', null, ['Added the guard.']],
    [null, null, []],
  ])('%j and %j show %j', (summary, result, shown) => {
    expect(closeoutTexts(summary, result)).toEqual(shown);
  });
});

describe('a run as a person tells it', () => {
  // Local times, so that the table holds in any time zone.
  const now = new Date(2026, 11, 17, 16, 0, 0).getTime();
  it.each([
    ['a run of today', { title: 'Draft the brief', startedAtMs: new Date(2026, 11, 17, 14, 5, 3).getTime() }, 'Draft the brief, started 14:05:03'],
    ['a run of another day', { title: 'Draft the brief', startedAtMs: new Date(2026, 11, 16, 9, 30, 0).getTime() }, 'Draft the brief, started 2026-12-16 09:30:00'],
    ['a run that gives no start', { title: 'Draft the brief' }, 'Draft the brief'],
    ['a run without a title', { title: ' ', startedAtMs: new Date(2026, 11, 17, 8, 0, 9).getTime() }, 'Run, started 08:00:09'],
  ])('%s', (_what, run, label) => {
    expect(runLabel(run, now)).toBe(label);
  });
});
