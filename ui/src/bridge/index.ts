import { createServeTransport } from './serve';
import { tokenFromHash } from './token';
import type { EventHandler, InvokeArgs, Transport, Unlisten } from './types';
import { createWindowTransport, type WindowBridgeSink } from './window';

export type { BridgeEvent, EventHandler, InvokeArgs, IpcError, Rejection, Unlisten } from './types';

declare global {
  interface Window {
    webkit?: { messageHandlers?: { tavrins?: { postMessage(message: unknown): void } } };
    __tavrinsBridge?: WindowBridgeSink;
  }
}

/** The desktop window registers a script message handler; its absence means the serve front door. */
export function hasWindowBridge(w: Window): boolean {
  return w.webkit?.messageHandlers?.tavrins !== undefined;
}

function selectTransport(): Transport {
  const handler = window.webkit?.messageHandlers?.tavrins;
  if (handler) {
    return createWindowTransport({
      post: (message) => handler.postMessage(message),
      install: (sink) => {
        // Fixed once set, so that nothing on the page can take the answers.
        Object.defineProperty(window, '__tavrinsBridge', { value: sink, writable: false, configurable: false });
      },
    });
  }
  return createServeTransport({
    // Read once: later changes to the fragment (page routes) must not lose it.
    token: tokenFromHash(window.location.hash),
    fetch: (input, init) => window.fetch(input, init),
    openEvents: (url) => new EventSource(url),
  });
}

let transport: Transport | null = null;

function current(): Transport {
  transport ??= selectTransport();
  return transport;
}

/** Calls a backend command; rejects with the call fault text or the command's error object. */
export function invoke<T = unknown>(cmd: string, args?: InvokeArgs): Promise<T> {
  return current().invoke<T>(cmd, args ?? null);
}

/** Subscribes to a backend event; the returned function ends the subscription. */
export function listen<T = unknown>(eventName: string, handler: EventHandler<T>): Promise<Unlisten> {
  return current().listen<T>(eventName, handler);
}

/** The shell's open dialog for one file or folder: its path, or null when none was chosen. */
export async function pickOnePath(title: string, directory: boolean): Promise<string | null> {
  const chosen = await invoke<string | string[] | null>('plugin:dialog|open', {
    options: { title, directory, multiple: false },
  });
  return (Array.isArray(chosen) ? chosen[0] : chosen) || null;
}
