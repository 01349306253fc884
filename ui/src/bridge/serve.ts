import { decodeEventData, decodeReply } from './reply';
import type { EventHandler, InvokeArgs, Transport, Unlisten } from './types';

type FetchFn = (input: string, init: RequestInit) => Promise<Response>;

interface EventSourceLike {
  addEventListener(type: string, listener: (message: MessageEvent<string>) => void): void;
}

export interface ServeOptions {
  token: string | null;
  fetch: FetchFn;
  openEvents: (url: string) => EventSourceLike;
}

/** The bridge of the serve front door: HTTP calls and one server-sent event stream. */
export function createServeTransport(options: ServeOptions): Transport {
  const token = options.token ?? '';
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
      throw `bridge unreachable: ${error instanceof Error ? error.message : String(error)}`;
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
  function subscribe(eventName: string, handler: EventHandler): void {
    events ??= options.openEvents(`/__bridge/events?token=${encodeURIComponent(token)}`);
    let set = handlers.get(eventName);
    if (!set) {
      set = new Set();
      handlers.set(eventName, set);
      const forEvent = set;
      events.addEventListener(eventName, (message) => {
        const payload = decodeEventData(message.data);
        for (const h of [...forEvent]) h({ event: eventName, payload });
      });
    }
    set.add(handler);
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

  return { invoke, listen };
}
