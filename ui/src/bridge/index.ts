import { linkNewsOf } from './link';
import type { LinkListener, LinkNews } from './link';
import { createServeTransport } from './serve';
import { sharedEventSource } from './sharedEvents';
import { tokenFromHash } from './token';
import type { EventHandler, EventSourceLike, InvokeArgs, Transport, Unlisten } from './types';
import { createWindowTransport, type WindowBridgeSink } from './window';

export type { BridgeEvent, EventHandler, InvokeArgs, IpcError, Rejection, Unlisten } from './types';
export type { LinkListener, LinkNews } from './link';
export { isLinkFault } from './link';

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

/**
 * The serve front door's event stream, shared by the page's tabs of this
 * browser where it has locks and channels between tabs; one of its own
 * elsewhere.
 */
function eventsOpener(): (url: string) => EventSourceLike {
  const open = (url: string): EventSourceLike => new EventSource(url);
  const locks = 'locks' in navigator ? navigator.locks : undefined;
  if (locks === undefined || typeof BroadcastChannel !== 'function') return open;
  return (url) =>
    sharedEventSource(url, {
      open,
      channel: (name) => new BroadcastChannel(name),
      lock: (name, signal, holding) => locks.request(name, { signal }, holding),
    });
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
  const serve = createServeTransport({
    token: tokenFromHash(window.location.hash),
    fetch: (input, init) => window.fetch(input, init),
    openEvents: eventsOpener(),
    onStreamLost: () => tell('streamLost'),
    onStreamBack: () => tell('streamBack'),
  });
  // A program started again prints a new address that differs from the old
  // one only after "#", which the browser takes without loading the page
  // again: the new token is taken here. A fragment without a token (or with
  // the same one) leaves the token as it is.
  window.addEventListener('hashchange', () => {
    const next = tokenFromHash(window.location.hash);
    if (next === null || next === serve.token) return;
    serve.retoken(next);
    tell('newToken');
  });
  return serve;
}

const linkListeners = new Set<LinkListener>();

function tell(news: LinkNews): void {
  for (const listener of [...linkListeners]) listener(news);
}

/** Follows what calls and the event stream tell about the program behind the bridge; the answer ends it. */
export function onLink(listener: LinkListener): () => void {
  current();
  linkListeners.add(listener);
  return () => linkListeners.delete(listener);
}

let transport: Transport | null = null;

function current(): Transport {
  transport ??= selectTransport();
  return transport;
}

/** Calls a backend command; rejects with the call fault text or the command's error object. */
export function invoke<T = unknown>(cmd: string, args?: InvokeArgs): Promise<T> {
  return current()
    .invoke<T>(cmd, args ?? null)
    .then(
      (value) => {
        tell('answered');
        return value;
      },
      (rejection: unknown) => {
        // The page's own Error says nothing about the program.
        if (!(rejection instanceof Error)) tell(linkNewsOf(rejection));
        throw rejection;
      },
    );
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
