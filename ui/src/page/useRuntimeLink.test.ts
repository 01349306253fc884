import { describe, expect, it, vi } from 'vitest';
import { readyState, startState, ws } from './fixtures';
import type { LoadResult } from './acrossSlices';
import { PageStore } from './store';
import { ASKS_BEFORE_ELSEWHERE, FIND_AGAIN_INTERVAL_MS, runtimeLink } from './useRuntimeLink';

/** A link over `store` whose asking runs only when the test ticks it. */
function setup(store: PageStore, load: () => Promise<LoadResult> = () => Promise.resolve('ready')) {
  const ticks: Array<() => void> = [];
  const every = vi.fn((body: () => void, ms: number) => {
    expect(ms).toBe(FIND_AGAIN_INTERVAL_MS);
    ticks.push(body);
    return () => ticks.splice(ticks.indexOf(body), 1);
  });
  const ask = vi.fn(() => Promise.resolve());
  const reload = vi.fn(load);
  const catchUp = vi.fn(() => Promise.resolve());
  return { link: runtimeLink(store, { reload, catchUp }, ask, every), ticks, ask, reload, catchUp };
}

const settled = () => new Promise((r) => setTimeout(r, 0));

describe('the program behind the page', () => {
  it('a program that had answered and is gone is said as stopped, keeps the matters, and is asked for until it answers', async () => {
    const store = new PageStore(readyState([ws('a')]));
    const { link, ticks, ask, reload } = setup(store, async () => {
      store.update((s) => ({ ...s, runtime: 'ready' }));
      return 'ready';
    });
    link.heard('unreachable');
    expect(store.state).toMatchObject({ runtime: 'stopped', workspaces: { list: [ws('a')] }, notice: { title: 'Local runtime stopped' } });
    expect(ticks).toHaveLength(1);
    link.heard('unreachable');
    expect(ticks).toHaveLength(1);

    for (const tick of ticks) tick();
    expect(ask).toHaveBeenCalledOnce();
    link.heard('answered');
    link.heard('answered');
    expect(reload).toHaveBeenCalledOnce();
    await settled();
    expect(store.state).toMatchObject({ runtime: 'ready', notice: { tone: 'success', title: 'Local runtime back' } });
    expect(ticks).toHaveLength(0);
  });

  it('a program not found again after a few askings is said as one that may serve elsewhere, and where its address is shown', () => {
    const store = new PageStore(readyState([ws('a')]));
    const { link, ticks, ask } = setup(store);
    link.heard('unreachable');
    const tick = () => ticks.forEach((t) => t());
    for (let i = 1; i < ASKS_BEFORE_ELSEWHERE; i += 1) tick();
    expect(store.state.notice).toMatchObject({ title: 'Local runtime stopped' });
    tick();
    expect(store.state).toMatchObject({ runtime: 'stopped', workspaces: { list: [ws('a')] }, notice: { tone: 'error', title: 'Local runtime not found here' } });
    expect(store.state.notice?.detail).toContain('on the line it printed at its start ("tavrins: serving http://127.0.0.1:…")');
    expect(store.state.notice?.detail).toContain('the page opened from it works');
    expect(ask).toHaveBeenCalledTimes(ASKS_BEFORE_ELSEWHERE);
    // A failed action while it is still away keeps saying where to look, once dismissed too.
    store.notify(null);
    store.fail('Review grid unavailable', 'bridge unreachable: Failed to fetch');
    expect(store.state.notice).toMatchObject({ title: 'Local runtime not found here' });
    // Lost again later, the page first waits for it at its address again.
    link.heard('answered');
    store.update((s) => ({ ...s, runtime: 'ready' }));
    link.heard('unreachable');
    expect(store.state.notice).toMatchObject({ title: 'Local runtime stopped' });
  });

  it('a page no program has answered stays as its load leaves it', () => {
    const store = new PageStore(startState());
    const { link, ticks } = setup(store);
    link.heard('unreachable');
    expect(store.state.runtime).toBe('loading');
    expect(ticks).toHaveLength(0);
  });

  it('a refused token is a program started again: no asking, and a new token loads afresh', async () => {
    const store = new PageStore(readyState([ws('a')]));
    const { link, ticks, reload } = setup(store);
    link.heard('unreachable');
    link.heard('refused');
    expect(store.state).toMatchObject({ runtime: 'restarted', workspaces: { list: [ws('a')] }, notice: { title: 'Local runtime restarted' } });
    expect(ticks).toHaveLength(0);
    link.heard('answered');
    expect(reload).not.toHaveBeenCalled();
    link.heard('newToken');
    expect(reload).toHaveBeenCalledOnce();
  });

  it('a broken event stream asks once whether the program is still there, only while ready', () => {
    const store = new PageStore(readyState([ws('a')]));
    const { link, ask } = setup(store);
    link.heard('streamLost');
    expect(ask).toHaveBeenCalledOnce();
    store.update((s) => ({ ...s, runtime: 'preview' }));
    link.heard('streamLost');
    expect(ask).toHaveBeenCalledOnce();
  });

  it('a stream that opens again loads the lists afresh: ready, still following events; loading, anew; not while the program is away', () => {
    const cases = [
      { runtime: 'ready', catchUps: 1, reloads: 0 },
      { runtime: 'loading', catchUps: 0, reloads: 1 },
      { runtime: 'preview', catchUps: 0, reloads: 0 },
      { runtime: 'stopped', catchUps: 0, reloads: 0 },
      { runtime: 'restarted', catchUps: 0, reloads: 0 },
    ] as const;
    for (const { runtime, catchUps, reloads } of cases) {
      const store = new PageStore({ ...readyState([ws('a')]), runtime });
      const { link, reload, catchUp } = setup(store);
      link.heard('streamBack');
      expect([catchUp.mock.calls.length, reload.mock.calls.length], runtime).toEqual([catchUps, reloads]);
    }
  });
});

describe('a failed action while the program is lost', () => {
  it('leaves the one notice of the loss, and brings it back once dismissed', () => {
    const store = new PageStore(readyState([ws('a')]));
    setup(store).link.heard('unreachable');
    const lost = store.state.notice;
    store.fail('Review grid unavailable', 'bridge unreachable: Failed to fetch');
    expect(store.state.notice).toBe(lost);
    store.notify(null);
    store.fail('Review grid unavailable', 'bridge unreachable: Failed to fetch');
    expect(store.state.notice).toEqual(lost);
    store.fail('Run not stopped', { kind: 'conflict' });
    expect(store.state.notice).toMatchObject({ title: 'Run not stopped' });
  });
});
