import { useEffect, useRef } from 'react';
import { listen } from '../bridge';
import type { BridgeEvent } from '../bridge';

/**
 * Listens to one backend event while `active` is true, and renews the
 * subscription whenever `renew` changes. The handler always sees the newest
 * render. A subscription that fails is ignored: the page works on without it.
 */
export function useBackendEvent<T>(name: string, handler: (event: BridgeEvent<T>) => void, active = true, renew: unknown = null): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    if (!active) return;
    let ended = false;
    let unlisten: (() => Promise<void>) | null = null;
    listen<T>(name, (event) => latest.current(event))
      .then((stop) => {
        if (ended) void stop().catch(() => undefined);
        else unlisten = stop;
      })
      .catch(() => undefined);
    return () => {
      ended = true;
      if (unlisten !== null) void unlisten().catch(() => undefined);
    };
  }, [name, active, renew]);
}
