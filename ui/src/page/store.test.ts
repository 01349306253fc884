import { describe, expect, it } from 'vitest';
import { readyState, startState, ws } from './fixtures';
import { composerTextChanged } from './reducer';
import { PageStore, pickFields } from './store';

function deferred() {
  let resolve!: () => void;
  const promise = new Promise<void>((r) => {
    resolve = r;
  });
  return { promise, resolve };
}

describe('busy families', () => {
  it('ignores a second action of a running family, and lets other families run', async () => {
    const store = new PageStore(startState());
    const gate = deferred();
    const first = store.withBusy('packet', 'apply', () => gate.promise.then(() => 'applied'));
    expect(store.state.busy.packet).toBe('apply');
    expect(await store.withBusy('packet', 'discard', async () => 'discarded')).toBeUndefined();
    expect(await store.withBusy('run', true, async () => 'started')).toBe('started');
    gate.resolve();
    expect(await first).toBe('applied');
    expect(store.state.busy.packet).toBeNull();
  });

  it('clears the marker when the action fails, so the family can run again', async () => {
    const store = new PageStore(startState());
    await expect(store.withBusy('lifecycle', 'delete', () => Promise.reject(new Error('lost')))).rejects.toThrow('lost');
    expect(store.state.busy.lifecycle).toBeNull();
    expect(await store.withBusy('lifecycle', 'archive', async () => 1)).toBe(1);
  });

  it.each([
    { runtime: 'ready', kept: false },
    { runtime: 'loading', kept: false },
    { runtime: 'preview', kept: true },
    { runtime: 'stopped', kept: true },
    { runtime: 'restarted', kept: true },
  ] as const)('an action that starts while $runtime takes the last notice away: kept $kept', async ({ runtime, kept }) => {
    const store = new PageStore({ ...readyState([ws('a')]), runtime });
    const earlier = { tone: 'success', title: 'Workspace created', detail: 'Starter files are ready and your work stays on this device.' } as const;
    store.notify(earlier);
    const gate = deferred();
    const running = store.withBusy('run', true, () => gate.promise);
    expect(store.state.notice).toEqual(kept ? earlier : null);
    // An action ignored while its family runs changes nothing, not even the notice.
    store.notify(earlier);
    expect(await store.withBusy('run', true, async () => 1)).toBeUndefined();
    expect(store.state.notice).toEqual(earlier);
    gate.resolve();
    await running;
  });
});

describe('a view\'s fields', () => {
  // A view re-renders when its picked object changes; typing must change only the composer's.
  const typed = (s: ReturnType<typeof startState>) => composerTextChanged(s, 'Draft the reply');
  it.each([
    { keys: ['runs', 'chatSettings', 'runtime'] as const, kept: true },
    { keys: ['composer'] as const, kept: false },
    { keys: ['runtime', 'composer'] as const, kept: false },
  ])('typing keeps the pick of $keys: $kept', ({ keys, kept }) => {
    const before = startState();
    const first = pickFields(before, keys, null);
    const second = pickFields(typed(before), keys, first);
    expect(second === first).toBe(kept);
    if (!kept) expect(second).toHaveProperty('composer.text', 'Draft the reply');
  });
});
