import type { EventHandler, InvokeArgs, Transport, Unlisten } from './types';

/** What the backend calls by evaluated script: answers to calls, and events. */
export interface WindowBridgeSink {
  settle(id: number, ok: boolean, value: unknown): void;
  emit(event: string, payload: unknown): void;
}

export interface WindowOptions {
  /** Posts one JSON text to the window's script message handler. */
  post: (message: string) => void;
  /** Where the backend finds the sink (`window.__tavrinsBridge`). */
  install: (sink: WindowBridgeSink) => void;
}

/**
 * The bridge of the window front door: each call is posted as
 * {"id", "cmd", "args"} and settled later through the installed sink; events
 * arrive through the same sink.
 */
export function createWindowTransport(options: WindowOptions): Transport {
  const pending = new Map<number, { resolve: (v: unknown) => void; reject: (e: unknown) => void }>();
  const handlers = new Map<string, Set<EventHandler>>();
  let nextId = 1;

  options.install({
    settle(id, ok, value) {
      const call = pending.get(id);
      if (!call) return;
      pending.delete(id);
      if (ok) call.resolve(value);
      else call.reject(value);
    },
    emit(event, payload) {
      for (const h of [...(handlers.get(event) ?? [])]) h({ event, payload });
    },
  });

  async function invoke<T>(cmd: string, args: InvokeArgs): Promise<T> {
    const id = nextId++;
    // Serialize first: a page bug (say, a cyclic argument) must surface as
    // the page's own Error, not as a bridge fault.
    const message = JSON.stringify({ id, cmd, args });
    return new Promise<T>((resolve, reject) => {
      pending.set(id, { resolve: resolve as (v: unknown) => void, reject });
      try {
        options.post(message);
      } catch (error) {
        pending.delete(id);
        reject(`bridge unreachable: ${error instanceof Error ? error.message : String(error)}`);
      }
    });
  }

  async function listen<T>(eventName: string, handler: EventHandler<T>): Promise<Unlisten> {
    const h = handler as EventHandler;
    const eventId = await invoke<number>('plugin:event|listen', { event: eventName });
    let set = handlers.get(eventName);
    if (!set) {
      set = new Set();
      handlers.set(eventName, set);
    }
    set.add(h);
    return async () => {
      handlers.get(eventName)?.delete(h);
      await invoke('plugin:event|unlisten', { event: eventName, eventId });
    };
  }

  return { invoke, listen };
}
