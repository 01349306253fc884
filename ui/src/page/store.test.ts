import { describe, expect, it } from 'vitest';
import { startState } from './fixtures';
import { PageStore } from './store';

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
});
