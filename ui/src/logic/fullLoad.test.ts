import { describe, expect, it } from 'vitest';
import type { WorkspaceDto } from '../api';
import { LoadCounter, fullLoad, keptSelection, previewNotice, restorableLocation } from './fullLoad';
import type { LoadSources } from './fullLoad';

const ws = (id: string): WorkspaceDto => ({
  workspaceId: id,
  displayName: id,
  state: 'active',
  managedPath: `/m/${id}`,
  initialCheckpointId: 'c0',
  sourceMode: 'copy-in',
});

function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => {
    resolve = r;
  });
  return { promise, resolve };
}

const sources = (workspaces: Promise<WorkspaceDto[]>): LoadSources => ({
  workspaces: () => workspaces,
  packets: async () => [],
  runs: async () => [],
});

describe('full load', () => {
  it('applies only the newest load', async () => {
    const counter = new LoadCounter();
    const slow = deferred<WorkspaceDto[]>();
    const first = fullLoad(counter, sources(slow.promise));
    const second = fullLoad(counter, sources(Promise.resolve([ws('b')])));
    slow.resolve([ws('a')]);
    expect(await first).toEqual({ kind: 'stale' });
    expect(await second).toEqual({ kind: 'ready', lists: { workspaces: [ws('b')], packets: [], runs: [] } });
  });

  it('drops a load that a quick start overtook, and a stale failure too', async () => {
    const counter = new LoadCounter();
    const slow = deferred<WorkspaceDto[]>();
    const load = fullLoad(counter, {
      ...sources(slow.promise),
      runs: () => slow.promise.then(() => Promise.reject('Command harness_list_runs not found')),
    });
    counter.next();
    slow.resolve([]);
    expect(await load).toEqual({ kind: 'stale' });
  });

  it('reports the failure of any of the three lists', async () => {
    const outcome = await fullLoad(new LoadCounter(), {
      ...sources(Promise.resolve([])),
      packets: () => Promise.reject('Command review_packet_list not found'),
    });
    expect(outcome).toEqual({ kind: 'failed', error: 'Command review_packet_list not found' });
    // It tells of the whole page, which shows sample data wherever the person goes.
    expect(previewNotice('Command workspace_list not found')).toEqual({
      ofThePage: true,
      tone: 'warning',
      title: 'Preview data',
      detail: 'Local runtime is not available in this preview: Command workspace_list not found',
    });
  });

  it('keeps a listed selection and otherwise takes the first workspace', () => {
    expect(keptSelection([ws('a'), ws('b')], 'b')).toBe('b');
    expect(keptSelection([ws('a'), ws('b')], 'gone')).toBe('a');
    expect(keptSelection([], 'a')).toBeNull();
  });

  it('ignores a stored chat place whose workspace is gone', () => {
    expect(restorableLocation({ workspaceId: 'gone', sessionId: 't' }, [ws('a')])).toBeNull();
    expect(restorableLocation({ workspaceId: 'a', sessionId: 't' }, [ws('a')])).toEqual({ workspaceId: 'a', sessionId: 't' });
  });
});
