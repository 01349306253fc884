import { describe, expect, it } from 'vitest';
import { createWindowTransport, type WindowBridgeSink } from './window';

function setup(post: (message: string) => void = () => {}) {
  const posted: unknown[] = [];
  let sink: WindowBridgeSink | null = null;
  const transport = createWindowTransport({
    post: (message) => {
      posted.push(JSON.parse(message));
      post(message);
    },
    install: (s) => {
      sink = s;
    },
  });
  if (!sink) throw new Error('no sink installed');
  return { transport, posted, sink: sink as WindowBridgeSink };
}

describe('window transport', () => {
  it('posts each call with its own id and settles it by that id', async () => {
    const { transport, posted, sink } = setup();
    const first = transport.invoke('auth_session_boundary', null);
    const second = transport.invoke('workspace_get', { req: { workspaceId: 'w' } });
    expect(posted).toEqual([
      { id: 1, cmd: 'auth_session_boundary', args: null },
      { id: 2, cmd: 'workspace_get', args: { req: { workspaceId: 'w' } } },
    ]);
    sink.settle(2, false, { kind: 'notFound' });
    sink.settle(1, true, { ok: true });
    await expect(first).resolves.toEqual({ ok: true });
    await expect(second).rejects.toEqual({ kind: 'notFound' });
  });

  it('ignores answers for calls it does not know, or already settled', async () => {
    const { transport, sink } = setup();
    const call = transport.invoke('x', null);
    sink.settle(99, true, 'stray');
    sink.settle(1, true, 'first');
    sink.settle(1, false, 'second');
    await expect(call).resolves.toBe('first');
  });

  it('reports a failing post as a bridge fault and a bad argument as the page error', async () => {
    const { transport } = setup(() => {
      throw new Error('gone');
    });
    await expect(transport.invoke('x', null)).rejects.toBe('bridge unreachable: gone');
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    await expect(transport.invoke('x', cyclic)).rejects.toThrow(TypeError);
  });

  it('delivers events to listeners until they unlisten', async () => {
    const { transport, posted, sink } = setup();
    const seen: unknown[] = [];
    const listening = transport.listen('menu:open-settings', (e) => seen.push(e));
    sink.emit('menu:open-settings', 'before the subscription');
    sink.settle(1, true, 17);
    const unlisten = await listening;
    sink.emit('menu:open-settings', null);
    sink.emit('updater:check-result', { status: 'ok' });
    const ending = unlisten();
    sink.settle(2, true, null);
    await ending;
    sink.emit('menu:open-settings', 'after');
    expect(seen).toEqual([{ event: 'menu:open-settings', payload: null }]);
    expect(posted[1]).toEqual({ id: 2, cmd: 'plugin:event|unlisten', args: { event: 'menu:open-settings', eventId: 17 } });
  });
});
