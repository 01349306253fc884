import type { EventSourceLike, StreamMessage } from './types';

/**
 * One event stream for all the page's tabs of one browser.
 *
 * A browser opens at most six connections to one host, and an event stream
 * holds one for as long as it is open: with one stream per tab, six tabs take
 * them all and every call of every tab waits. So the tabs that follow the
 * same stream (the same address and token) choose one of them, the one that
 * holds a lock named after the stream; it alone opens the stream and hands
 * each event, and each loss of the stream, to the others over a channel of
 * the same name. When it closes, the browser gives the lock to the next tab,
 * which opens the stream in its place. Events sent while none is open are
 * missed, as they are while one stream reconnects; so each tab is told, as
 * an "open" of its stream, when a stream that serves it opens again (the new
 * holder's, or the holder's own after a loss), and can load afresh what it
 * missed. The browser does not freeze a tab that holds a lock, so the holder
 * keeps relaying from the background.
 */

/** What the tabs of one stream tell each other. */
type TabMessage =
  /** The holder heard an event. */
  | { kind: 'event'; name: string; data: string }
  /** The holder's stream broke. */
  | { kind: 'lost' }
  /** The holder's stream has just opened: the first time, after a loss, or in a new holder. */
  | { kind: 'opened' }
  /** The holder's stream is open (its answer to a tab that follows names, which may not know yet). */
  | { kind: 'open' }
  /** A tab follows these event names; the holder listens for them. */
  | { kind: 'follow'; names: string[] }
  /** A tab has just become the holder and asks which names the others follow. */
  | { kind: 'holding' };

/** The part of a BroadcastChannel the tabs use. */
export interface Channel {
  postMessage(message: unknown): void;
  addEventListener(type: 'message', listener: (message: { data: unknown }) => void): void;
  close(): void;
}

export interface SharingOptions {
  /** Opens the real stream at `url`; only the holder does. */
  open(url: string): EventSourceLike;
  /** The channel named `name` between the browser's tabs of one origin. */
  channel(name: string): Channel;
  /**
   * Calls `holding` once this tab holds the lock named `name`, and holds it
   * until the promise `holding` answers settles; a tab waiting for it stops
   * waiting when `signal` aborts (the answer then rejects).
   */
  lock(name: string, signal: AbortSignal, holding: () => Promise<void>): Promise<unknown>;
}

type Listener = (message: StreamMessage) => void;

function isTabMessage(value: unknown): value is TabMessage {
  if (typeof value !== 'object' || value === null || !('kind' in value)) return false;
  switch (value.kind) {
    case 'event':
      return 'name' in value && typeof value.name === 'string' && 'data' in value && typeof value.data === 'string';
    case 'follow':
      return 'names' in value && Array.isArray(value.names) && value.names.every((n) => typeof n === 'string');
    case 'lost':
    case 'opened':
    case 'open':
    case 'holding':
      return true;
    default:
      return false;
  }
}

/** A stream at `url` shared with the browser's other tabs that follow the same one. */
export function sharedEventSource(url: string, options: SharingOptions): EventSourceLike {
  const name = `tavrins events ${url}`;
  const channel = options.channel(name);
  const listeners = new Map<string, Set<Listener>>();
  // The event names this tab follows ("open" and "error" are the stream's own).
  const followed = new Set<string>();
  // The stream this tab opened while it holds the lock; null while another tab holds it.
  let ownStream: { source: EventSourceLike; relayed: Set<string>; isOpen: boolean; letGo: () => void } | null = null;
  // Whether this tab has been told of an open stream: an answer that one is
  // open tells only a tab that does not know yet, so a tab that joins does
  // not make the others think theirs opened again.
  let toldOpen = false;
  const leaving = new AbortController();

  const deliver = (type: string, message: StreamMessage) => {
    for (const listener of [...(listeners.get(type) ?? [])]) listener(message);
  };
  const tellOtherTabs = (message: TabMessage) => channel.postMessage(message);
  const opened = () => {
    toldOpen = true;
    deliver('open', { data: '' });
  };

  const relay = (eventName: string) => {
    if (ownStream === null || ownStream.relayed.has(eventName)) return;
    ownStream.relayed.add(eventName);
    ownStream.source.addEventListener(eventName, (message) => {
      deliver(eventName, message);
      tellOtherTabs({ kind: 'event', name: eventName, data: message.data });
    });
  };

  channel.addEventListener('message', ({ data }) => {
    if (!isTabMessage(data)) return;
    switch (data.kind) {
      case 'event':
        if (ownStream === null) deliver(data.name, { data: data.data });
        break;
      case 'lost':
        if (ownStream === null) deliver('error', { data: '' });
        break;
      case 'opened':
        if (ownStream === null) opened();
        break;
      case 'open':
        if (ownStream === null && !toldOpen) opened();
        break;
      case 'follow':
        for (const eventName of data.names) relay(eventName);
        if (ownStream?.isOpen === true) tellOtherTabs({ kind: 'open' });
        break;
      case 'holding':
        if (ownStream === null && followed.size > 0) tellOtherTabs({ kind: 'follow', names: [...followed] });
        break;
    }
  });

  const hold = () =>
    new Promise<void>((letGo) => {
      if (leaving.signal.aborted) return letGo();
      const source = options.open(url);
      const holding = { source, relayed: new Set<string>(), isOpen: false, letGo };
      ownStream = holding;
      source.addEventListener('open', () => {
        holding.isOpen = true;
        opened();
        tellOtherTabs({ kind: 'opened' });
      });
      source.addEventListener('error', (message) => {
        holding.isOpen = false;
        deliver('error', message);
        tellOtherTabs({ kind: 'lost' });
      });
      for (const eventName of followed) relay(eventName);
      tellOtherTabs({ kind: 'holding' });
    });
  // A lock given up while waiting rejects; that is the tab leaving.
  options.lock(name, leaving.signal, hold).catch(() => undefined);

  return {
    addEventListener(type, listener) {
      let set = listeners.get(type);
      if (set === undefined) {
        set = new Set();
        listeners.set(type, set);
      }
      set.add(listener);
      if (type === 'error' || type === 'open' || followed.has(type)) return;
      followed.add(type);
      if (ownStream !== null) relay(type);
      else tellOtherTabs({ kind: 'follow', names: [type] });
    },
    close() {
      leaving.abort();
      if (ownStream !== null) {
        ownStream.source.close();
        ownStream.letGo();
        ownStream = null;
      }
      listeners.clear();
      channel.close();
    },
  };
}
