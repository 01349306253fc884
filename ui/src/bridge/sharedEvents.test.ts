import { describe, expect, it } from 'vitest';
import { sharedEventSource } from './sharedEvents';
import type { Channel, SharingOptions } from './sharedEvents';
import type { EventSourceLike, StreamMessage } from './types';

interface FakeStream {
  url: string;
  closed: boolean;
  listeners: Map<string, Array<(m: StreamMessage) => void>>;
}

/**
 * One browser's tabs of one origin: its locks (each given to the first
 * waiter once let go), its channels (a message reaches every other tab on a
 * channel of the same name, a turn later, as a BroadcastChannel's does) and
 * the streams its tabs open.
 */
class FakeBrowser {
  streams: FakeStream[] = [];
  private channels = new Map<string, Set<(data: unknown) => void>>();
  private locks = new Map<string, { held: boolean; waiting: Array<() => void> }>();

  get open(): FakeStream[] {
    return this.streams.filter((s) => !s.closed);
  }

  emit(type: string, data: string): void {
    for (const stream of this.open) for (const l of stream.listeners.get(type) ?? []) l({ data });
  }

  tab(): SharingOptions {
    return {
      open: (url) => this.openStream(url),
      channel: (name) => this.channel(name),
      lock: (name, signal, holding) => this.lock(name, signal, holding),
    };
  }

  private openStream(url: string): EventSourceLike {
    const stream: FakeStream = { url, closed: false, listeners: new Map() };
    this.streams.push(stream);
    return {
      addEventListener: (type, l) => stream.listeners.set(type, [...(stream.listeners.get(type) ?? []), l]),
      close: () => {
        stream.closed = true;
      },
    };
  }

  private channel(name: string): Channel {
    const members = this.channels.get(name) ?? new Set();
    this.channels.set(name, members);
    const own: Array<(message: { data: unknown }) => void> = [];
    const receive = (data: unknown) => own.forEach((l) => l({ data: structuredClone(data) }));
    members.add(receive);
    return {
      postMessage: (word) => {
        for (const other of [...members]) if (other !== receive) setTimeout(() => members.has(other) && other(word), 0);
      },
      addEventListener: (_type, l) => own.push(l),
      close: () => members.delete(receive),
    };
  }

  private lock(name: string, signal: AbortSignal, holding: () => Promise<void>): Promise<unknown> {
    const lock = this.locks.get(name) ?? { held: false, waiting: [] };
    this.locks.set(name, lock);
    return new Promise((resolve, reject) => {
      const grant = () => {
        lock.held = true;
        void holding().then(() => {
          lock.held = false;
          resolve(undefined);
          lock.waiting.shift()?.();
        });
      };
      if (!lock.held) return void setTimeout(grant, 0);
      lock.waiting.push(grant);
      signal.addEventListener('abort', () => {
        lock.waiting = lock.waiting.filter((w) => w !== grant);
        reject(new DOMException('gave up', 'AbortError'));
      });
    });
  }
}

/** Enough turns for every message and lock hand-over under way to arrive, however slow the machine. */
async function settled() {
  for (let turn = 0; turn < 20; turn += 1) await new Promise((r) => setTimeout(r, 0));
}
const URL_A = '/__bridge/events?token=a';

/** `count` tabs on `url`, each following `names`, with what each heard. */
async function tabs(browser: FakeBrowser, count: number, names: string[], url = URL_A) {
  const opened = [];
  for (let i = 0; i < count; i += 1) {
    const heard: string[] = [];
    const source = sharedEventSource(url, browser.tab());
    for (const name of [...names, 'error']) source.addEventListener(name, (m) => heard.push(`${name} ${m.data}`));
    opened.push({ source, heard });
    await settled();
  }
  return opened;
}

describe('one event stream for the tabs of one browser', () => {
  it('twelve tabs hold one stream between them, and each hears every event once', async () => {
    const browser = new FakeBrowser();
    const open = await tabs(browser, 12, ['workspaceRuntimeEvent']);
    expect(browser.streams.map((s) => s.url)).toEqual([URL_A]);
    browser.emit('workspaceRuntimeEvent', '{"kind":"workspace_list_changed"}');
    await settled();
    for (const { heard } of open) expect(heard).toEqual(['workspaceRuntimeEvent {"kind":"workspace_list_changed"}']);
  });

  it('the stream\'s loss reaches every tab', async () => {
    const browser = new FakeBrowser();
    const open = await tabs(browser, 3, ['workspaceRuntimeEvent']);
    browser.emit('error', '');
    await settled();
    for (const { heard } of open) expect(heard).toEqual(['error ']);
  });

  it('each tab is told when a stream opens again, after a loss or in the tab that takes it over, and not when a tab joins', async () => {
    const browser = new FakeBrowser();
    const open = await tabs(browser, 3, ['a', 'open']);
    const opens = () => open.map(({ heard }) => heard.filter((h) => h.startsWith('open')).length);
    browser.emit('open', '');
    await settled();
    expect(opens()).toEqual([1, 1, 1]);

    // A tab that joins learns that the stream is open; the others hear nothing new.
    open.push(...(await tabs(browser, 1, ['a', 'open'])));
    expect(opens()).toEqual([1, 1, 1, 1]);

    browser.emit('error', '');
    browser.emit('open', '');
    await settled();
    expect(opens()).toEqual([2, 2, 2, 2]);

    open.shift()?.source.close();
    await settled();
    expect(opens()).toEqual([2, 2, 2]);
    browser.emit('open', '');
    await settled();
    expect(opens()).toEqual([3, 3, 3]);
  });

  it('a name only a later tab follows is listened for, and reaches only the tabs that follow it', async () => {
    const browser = new FakeBrowser();
    const [first, second] = [...(await tabs(browser, 1, ['a'])), ...(await tabs(browser, 1, ['b']))];
    browser.emit('b', '2');
    browser.emit('a', '1');
    await settled();
    expect(first?.heard).toEqual(['a 1']);
    expect(second?.heard).toEqual(['b 2']);
  });

  it('when the holding tab closes, the next opens the stream and follows every tab\'s names', async () => {
    const browser = new FakeBrowser();
    const [first, ...rest] = [...(await tabs(browser, 1, ['a'])), ...(await tabs(browser, 1, ['b'])), ...(await tabs(browser, 1, ['c']))];
    first?.source.close();
    await settled();
    expect(browser.streams.map((s) => s.closed)).toEqual([true, false]);
    for (const name of ['a', 'b', 'c']) browser.emit(name, 'x');
    await settled();
    expect(first?.heard).toEqual([]);
    expect(rest.map((t) => t.heard)).toEqual([['b x'], ['c x']]);
  });

  it('a tab that leaves while it waits never opens a stream, and the last to leave closes it', async () => {
    const browser = new FakeBrowser();
    const [holder, waiting] = await tabs(browser, 2, ['a']);
    waiting?.source.close();
    holder?.source.close();
    await settled();
    expect(browser.streams).toHaveLength(1);
    expect(browser.open).toEqual([]);
  });

  it('tabs of another token share nothing with these', async () => {
    const browser = new FakeBrowser();
    const [old] = await tabs(browser, 1, ['a']);
    const [renewed] = await tabs(browser, 1, ['a'], '/__bridge/events?token=b');
    expect(browser.open.map((s) => s.url)).toEqual([URL_A, '/__bridge/events?token=b']);
    browser.emit('a', '1');
    await settled();
    expect([old?.heard, renewed?.heard]).toEqual([['a 1'], ['a 1']]);
  });

  it('a word on the channel that is none of the tabs\' is ignored', async () => {
    const browser = new FakeBrowser();
    const [holder, follower] = await tabs(browser, 2, ['a']);
    const stranger = browser.tab().channel(`tavrins events ${URL_A}`);
    for (const word of [null, 'event', { kind: 'event', name: 'a' }, { kind: 'follow', names: [1] }, { kind: 'other' }]) stranger.postMessage(word);
    await settled();
    expect([holder?.heard, follower?.heard]).toEqual([[], []]);
  });
});
