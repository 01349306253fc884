import { describe, expect, it } from 'vitest';
import { createServeTransport } from './serve';

interface Sent {
  url: string;
  headers: Record<string, string>;
  body: unknown;
}

function fakeFetch(replies: Array<[number, unknown]>, sent: Sent[]) {
  return async (url: string, init: RequestInit) => {
    sent.push({ url, headers: init.headers as Record<string, string>, body: JSON.parse(init.body as string) });
    const [status, body] = replies.shift() ?? [500, null];
    return new Response(JSON.stringify(body), { status });
  };
}

interface FakeStream {
  url: string;
  closed: boolean;
  listeners: Map<string, Array<(m: MessageEvent<string>) => void>>;
}

/** Event streams as the transport opens them; an event reaches the streams not closed. */
class FakeEvents {
  streams: FakeStream[] = [];
  get urls() {
    return this.streams.map((s) => s.url);
  }
  open = (url: string) => {
    const stream: FakeStream = { url, closed: false, listeners: new Map() };
    this.streams.push(stream);
    return {
      addEventListener: (type: string, l: (m: MessageEvent<string>) => void) => {
        stream.listeners.set(type, [...(stream.listeners.get(type) ?? []), l]);
      },
      close: () => {
        stream.closed = true;
      },
    };
  };
  emit(type: string, data: string) {
    for (const stream of this.streams.filter((s) => !s.closed)) {
      for (const l of stream.listeners.get(type) ?? []) l({ data } as MessageEvent<string>);
    }
  }
}

describe('serve transport', () => {
  it('posts the call with the token and resolves the value', async () => {
    const sent: Sent[] = [];
    const t = createServeTransport({
      token: 'tok',
      fetch: fakeFetch([[200, { resolved: { ok: true } }]], sent),
      openEvents: new FakeEvents().open,
    });
    await expect(t.invoke('auth_session_boundary', null)).resolves.toEqual({ ok: true });
    expect(sent).toEqual([
      {
        url: '/__bridge/invoke',
        headers: { 'Content-Type': 'application/json', 'X-Tavrins-Token': 'tok' },
        body: { cmd: 'auth_session_boundary', args: null, window: 'main' },
      },
    ]);
  });

  it.each([
    [[200, { rejected: { kind: 'notFound' } }], { kind: 'notFound' }],
    [[401, null], 'bridge HTTP 401'],
  ] as Array<[[number, unknown], unknown]>)('rejects %j', async (reply, expected) => {
    const t = createServeTransport({ token: 'tok', fetch: fakeFetch([reply], []), openEvents: new FakeEvents().open });
    await expect(t.invoke('x', { req: {} })).rejects.toEqual(expected);
  });

  it('reports an unreachable server as a call fault text', async () => {
    const t = createServeTransport({
      token: 'tok',
      fetch: () => Promise.reject(new TypeError('Failed to fetch')),
      openEvents: new FakeEvents().open,
    });
    await expect(t.invoke('x', null)).rejects.toBe('bridge unreachable: Failed to fetch');
  });

  it('delivers events from one shared stream and unlistens with the id', async () => {
    const sent: Sent[] = [];
    const events = new FakeEvents();
    const t = createServeTransport({
      token: 'a b',
      fetch: fakeFetch(
        [
          [200, { resolved: 7 }],
          [200, { resolved: 8 }],
          [200, { resolved: null }],
        ],
        sent,
      ),
      openEvents: events.open,
    });
    const first: unknown[] = [];
    const second: unknown[] = [];
    const unlisten = await t.listen('workspaceRuntimeEvent', (e) => first.push(e));
    await t.listen('workspaceRuntimeEvent', (e) => second.push(e.payload));
    expect(events.urls).toEqual(['/__bridge/events?token=a%20b']);

    events.emit('workspaceRuntimeEvent', '{"kind":"harness_runs_changed"}');
    events.emit('otherEvent', '{}');
    expect(first).toEqual([{ event: 'workspaceRuntimeEvent', payload: { kind: 'harness_runs_changed' } }]);
    expect(second).toEqual([{ kind: 'harness_runs_changed' }]);

    await unlisten();
    events.emit('workspaceRuntimeEvent', '{"kind":"workspace_list_changed"}');
    expect(first).toHaveLength(1);
    expect(second).toHaveLength(2);
    expect(sent.map((s) => s.body)).toEqual([
      { cmd: 'plugin:event|listen', args: { event: 'workspaceRuntimeEvent' }, window: 'main' },
      { cmd: 'plugin:event|listen', args: { event: 'workspaceRuntimeEvent' }, window: 'main' },
      { cmd: 'plugin:event|unlisten', args: { event: 'workspaceRuntimeEvent', eventId: 7 }, window: 'main' },
    ]);
  });

  it('moves the calls and the event stream to a new token, and tells when the stream breaks and when it opens again', async () => {
    const sent: Sent[] = [];
    const events = new FakeEvents();
    let [lost, back] = [0, 0];
    const t = createServeTransport({
      token: 'old',
      fetch: fakeFetch([[200, { resolved: 1 }], [200, { resolved: null }]], sent),
      openEvents: events.open,
      onStreamLost: () => (lost += 1),
      onStreamBack: () => (back += 1),
    });
    const got: unknown[] = [];
    await t.listen('workspaceRuntimeEvent', (e) => got.push(e.payload));
    events.emit('open', '');
    expect(back).toBe(0);
    events.emit('error', '');
    expect(lost).toBe(1);
    events.emit('open', '');
    expect(back).toBe(1);

    t.retoken('new');
    expect(t.token).toBe('new');
    expect(events.streams.map((s) => [s.url, s.closed])).toEqual([
      ['/__bridge/events?token=old', true],
      ['/__bridge/events?token=new', false],
    ]);
    events.emit('workspaceRuntimeEvent', '{"kind":"workspace_list_changed"}');
    expect(got).toEqual([{ kind: 'workspace_list_changed' }]);
    // The new token's stream opens for the first time: the token's own reload covers it.
    events.emit('open', '');
    expect(back).toBe(1);
    await t.invoke('workspace_list', null);
    expect(sent.map((s) => s.headers['X-Tavrins-Token'])).toEqual(['old', 'new']);
  });
});
