import { unreachableText } from './link';
import { decodeEventData, decodeReply } from './reply';
import type { EventHandler, EventSourceLike, InvokeArgs, Transport, Unlisten } from './types';

type FetchFn = (input: string, init: RequestInit) => Promise<Response>;

export interface ServeOptions {
  token: string | null;
  fetch: FetchFn;
  openEvents: (url: string) => EventSourceLike;
  /** Told when the event stream breaks (the program may have gone). */
  onStreamLost?: () => void;
  /**
   * Told when the event stream opens again, after a loss or in another tab
   * that took it over: the events sent meanwhile are lost.
   */
  onStreamBack?: () => void;
}

/** The serve front door's bridge, which takes a new token when the program was started again. */
export interface ServeTransport extends Transport {
  /** Uses `token` from now on: later calls carry it and the event stream is opened again with it. */
  retoken(token: string): void;
  readonly token: string;
}

/** The bridge of the serve front door: HTTP calls and one server-sent event stream. */
export function createServeTransport(options: ServeOptions): ServeTransport {
  let token = options.token ?? '';
  const handlers = new Map<string, Set<EventHandler>>();
  let events: EventSourceLike | null = null;

  async function invoke<T>(cmd: string, args: InvokeArgs): Promise<T> {
    // Serialize first: a page bug (say, a cyclic argument) must surface as
    // the page's own Error, not as a bridge fault.
    const body = JSON.stringify({ cmd, args, window: 'main' });
    let response: Response;
    try {
      response = await options.fetch('/__bridge/invoke', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Tavrins-Token': token },
        body,
      });
    } catch (error) {
      throw unreachableText(error instanceof Error ? error.message : String(error));
    }
    let parsed: unknown = null;
    if (response.status === 200) {
      try {
        parsed = await response.json();
      } catch {
        parsed = null;
      }
    }
    const outcome = decodeReply(response.status, parsed);
    if (!outcome.resolved) throw outcome.value;
    return outcome.value as T;
  }

  // One stream for all events; each name gets one listener on it that fans
  // out to the page's handlers.
  function stream(): EventSourceLike {
    if (events !== null) return events;
    const opened = options.openEvents(`/__bridge/events?token=${encodeURIComponent(token)}`);
    opened.addEventListener('error', () => options.onStreamLost?.());
    // The first opening follows the page's own load; each later one may have missed events.
    let opens = 0;
    opened.addEventListener('open', () => {
      opens += 1;
      if (opens > 1) options.onStreamBack?.();
    });
    events = opened;
    return opened;
  }

  function fanOut(source: EventSourceLike, eventName: string, forEvent: Set<EventHandler>): void {
    source.addEventListener(eventName, (message) => {
      const payload = decodeEventData(message.data);
      for (const h of [...forEvent]) h({ event: eventName, payload });
    });
  }

  function subscribe(eventName: string, handler: EventHandler): void {
    const source = stream();
    let set = handlers.get(eventName);
    if (!set) {
      set = new Set();
      handlers.set(eventName, set);
      fanOut(source, eventName, set);
    }
    set.add(handler);
  }

  // A stream opened with the old token is refused for good; the names the
  // page follows move to a new one.
  function retoken(next: string): void {
    token = next;
    if (events === null) return;
    events.close();
    events = null;
    if (handlers.size === 0) return;
    const source = stream();
    for (const [eventName, set] of handlers) fanOut(source, eventName, set);
  }

  async function listen<T>(eventName: string, handler: EventHandler<T>): Promise<Unlisten> {
    const h = handler as EventHandler;
    const eventId = await invoke<number>('plugin:event|listen', { event: eventName });
    subscribe(eventName, h);
    return async () => {
      handlers.get(eventName)?.delete(h);
      await invoke('plugin:event|unlisten', { event: eventName, eventId });
    };
  }

  return {
    invoke,
    listen,
    retoken,
    get token() {
      return token;
    },
  };
}
