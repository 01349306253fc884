import { afterEach, describe, expect, it, vi } from 'vitest';
import type { HarnessStartRunReq } from '../api';
import { changed, ok, readyState, refused, run, startAnswer, ws } from './fixtures';
import type { StateChange } from './fixtures';
import { PageStore } from './store';
import { runActions } from './useRuns';
import type { RunActions, RunCommands } from './useRuns';

const started = run('r1', 'a', 't1', 10, { active: true });

function setup(startRun: RunCommands['harnessStartRun']) {
  const store = new PageStore(
    readyState([ws('a'), ws('b')], {
      route: 'workbench',
      composer: { ...readyState([]).composer, text: ' Fix the guard ', modelId: 'claude-haiku-4-5', effort: 'ultracode', runMode: 'fast' },
    }),
  );
  const commands = {
    harnessStartRun: vi.fn(startRun),
    harnessCancelRun: vi.fn(),
    harnessListRuns: vi.fn(() => ok({ runs: [started], uiState: 'success' as const })),
  };
  return { store, commands, runs: runActions(store, commands) };
}

// The composer's send and the new-task dialog's create share one start.
const callers: [string, (runs: RunActions) => Promise<unknown> | void, string][] = [
  ['the composer', (runs) => runs.submit(), 'Run not started'],
  ['the new-task dialog', (runs) => runs.startTask('b', ' Fix the guard ', false), 'Workspace not created'],
];

afterEach(() => vi.useRealTimers());

describe('starting a run', () => {
  it.each(callers)('from %s sends the composer choices', async (_name, start) => {
    const { commands, runs } = setup(() => ok(startAnswer(started)));
    await start(runs);
    await vi.waitFor(() => expect(commands.harnessStartRun).toHaveBeenCalledOnce());
    expect(commands.harnessStartRun.mock.calls[0]?.[0]).toMatchObject<Partial<HarnessStartRunReq>>({
      harnessId: 'claude-code',
      modelId: 'claude-haiku-4-5',
      runMode: 'fast',
      effort: 'ultracode',
      ultracodeEnabled: true,
      promptRef: 'Fix the guard',
    });
  });

  it.each(callers)('from %s reports its own failure', async (_name, start, title) => {
    const { store, runs } = setup(() => refused('conflict'));
    await start(runs);
    await vi.waitFor(() => expect(store.state.notice).toEqual({ tone: 'error', title, detail: 'conflict' }));
    expect(store.state.busy.run).toBe(false);
  });

  it('ignores a second start while one runs', async () => {
    let answer!: (v: Awaited<ReturnType<RunCommands['harnessStartRun']>>) => void;
    const { store, commands, runs } = setup(() => new Promise((r) => (answer = r)));
    runs.submit();
    expect(await runs.startTask('b', 'Another', false)).toBe(false);
    expect(commands.harnessStartRun).toHaveBeenCalledOnce();
    answer({ status: 'ok', data: startAnswer(started) });
    await vi.waitFor(() => expect(store.state.busy.run).toBe(false));
  });

  it('from the composer empties it and refreshes the workspace\'s runs 300 ms later', async () => {
    vi.useFakeTimers();
    const { store, commands, runs } = setup(() => ok(startAnswer(started)));
    runs.submit();
    await vi.waitFor(() => expect(store.state.composer.text).toBe(''));
    expect(commands.harnessListRuns).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(300);
    expect(commands.harnessListRuns).toHaveBeenCalledWith({ workspaceId: 'a' });
  });

  it.each<[string, StateChange, string]>([
    ['an empty text', { composer: { ...readyState([]).composer, text: '  ' } }, 'Prompt needed'],
    ['no workspace', { workspaces: { selectedId: null } }, 'Workspace needed'],
    ['a runtime that is not ready', { runtime: 'preview' }, 'Runtime unavailable'],
    ['a model the harness cannot run', { composer: { ...readyState([]).composer, text: 'x', modelId: 'gpt-5-4' } }, 'Route denied'],
  ])('from the composer is refused for %s', (_name, change, title) => {
    const { store, commands, runs } = setup(() => ok(startAnswer(started)));
    store.update((s) => changed(s, change));
    runs.submit();
    expect(store.state.notice).toMatchObject({ tone: 'warning', title });
    expect(commands.harnessStartRun).not.toHaveBeenCalled();
  });
});

describe('following a run to its end', () => {
  // The program moves a run on only when it is listed; the page lists it until it is no longer active.
  const finished = run('r1', 'a', 't1', 10, { active: false, state: 'completed' });
  it.each(callers)('started from %s, it is listed until it has ended', async (_name, start) => {
    vi.useFakeTimers();
    const { store, commands, runs } = setup(() => ok(startAnswer(started)));
    const answers = [[started], [started], [finished]];
    commands.harnessListRuns.mockImplementation(() => ok({ runs: answers.shift() ?? [finished], uiState: 'success' as const }));
    await start(runs);
    await vi.advanceTimersByTimeAsync(300);
    await vi.advanceTimersByTimeAsync(1000);
    expect(store.state.runs.list.find((r) => r.runId === 'r1')?.active).toBe(true);
    await vi.advanceTimersByTimeAsync(1000);
    expect(store.state.runs.list.find((r) => r.runId === 'r1')).toMatchObject({ active: false, state: 'completed' });
    await vi.advanceTimersByTimeAsync(5000);
    expect(commands.harnessListRuns).toHaveBeenCalledTimes(3);
  });

  it('keeps one follower per workspace, and stops when a listing fails', async () => {
    vi.useFakeTimers();
    const { store, commands, runs } = setup(() => ok(startAnswer(started)));
    commands.harnessListRuns.mockImplementation(() => refused('internal'));
    runs.follow('a');
    runs.follow('a');
    await vi.advanceTimersByTimeAsync(300);
    expect(commands.harnessListRuns).toHaveBeenCalledOnce();
    expect(store.state.notice).toMatchObject({ tone: 'error', title: 'Run status unavailable' });
    await vi.advanceTimersByTimeAsync(5000);
    expect(commands.harnessListRuns).toHaveBeenCalledOnce();
  });
});
