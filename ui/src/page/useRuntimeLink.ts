import { useEffect } from 'react';
import * as api from '../api';
import { onLink } from '../bridge';
import type { LinkNews } from '../bridge';
import { isLost } from '../logic/runtime';
import { runtimeLost, runtimeNotFoundHere } from './acrossSlices';
import type { LoadResult } from './acrossSlices';
import type { PageStore } from './store';

/** How often a page whose program stopped asks whether it is back. */
export const FIND_AGAIN_INTERVAL_MS = 2000;

/**
 * How many askings find nothing before the page says the program may serve
 * elsewhere: a program started again on the same port answers well within
 * them.
 */
export const ASKS_BEFORE_ELSEWHERE = 5;

/** The page's loads of its lists: the full load, and the one that keeps the page ready (see WorkspaceActions). */
export interface Loads {
  reload(): Promise<LoadResult>;
  catchUp(): Promise<void>;
}

export interface RuntimeLink {
  /** What a call or the event stream told about the program. */
  heard(news: LinkNews): void;
  /** Asks the program once; the answer comes back through `heard`. */
  probe(): void;
  /** Ends the asking. */
  end(): void;
}

/**
 * Follows the program behind the page: a program that had answered and is
 * now out of reach is said as stopped, a refused token as a program started
 * again. While stopped the page asks every 2 s, and the first answer loads
 * the matters afresh; a new token in the address does the same. A program
 * that is not found again after a few askings is said as one that may serve
 * at another address.
 */
export function runtimeLink(
  store: PageStore,
  { reload, catchUp }: Loads,
  ask: () => Promise<unknown>,
  every: (body: () => void, ms: number) => () => void = (body, ms) => {
    const timer = setInterval(body, ms);
    return () => clearInterval(timer);
  },
): RuntimeLink {
  let reloading = false;
  let stopAsking: (() => void) | null = null;

  const probe = () => void ask().catch(() => undefined);

  // Each asking comes while the program is still stopped: none before it found it.
  const askAgain = () => {
    let asked = 0;
    return () => {
      asked += 1;
      if (asked === ASKS_BEFORE_ELSEWHERE) store.update(runtimeNotFoundHere);
      probe();
    };
  };

  const follow = () => {
    const stopped = store.state.runtime === 'stopped';
    if (stopped && stopAsking === null) stopAsking = every(askAgain(), FIND_AGAIN_INTERVAL_MS);
    if (!stopped && stopAsking !== null) {
      stopAsking();
      stopAsking = null;
    }
  };

  const loadAgain = () => {
    if (reloading) return;
    reloading = true;
    const wasLost = isLost(store.state.runtime);
    void reload()
      .then((load) => {
        if (wasLost && load === 'ready') {
          store.notify({ tone: 'success', title: 'Local runtime back', detail: 'tavrins answers again; the matters are loaded afresh.' });
        }
      })
      .finally(() => {
        reloading = false;
        follow();
      });
  };

  const heard = (news: LinkNews) => {
    const { runtime, programAnswered } = store.state;
    switch (news) {
      case 'unreachable':
        if (programAnswered) store.update((s) => runtimeLost(s, 'stopped'));
        break;
      case 'refused':
        store.update((s) => runtimeLost(s, 'restarted'));
        break;
      case 'answered':
        if (runtime === 'stopped') loadAgain();
        break;
      case 'streamLost':
        if (runtime === 'ready') probe();
        break;
      case 'streamBack':
        // What the missed events would have told is loaded instead, with the
        // page still following events; a load under way may have read the
        // lists before them (and follows none), so a newer one replaces it.
        if (runtime === 'ready') void catchUp();
        if (runtime === 'loading') void reload();
        break;
      case 'newToken':
        loadAgain();
        break;
    }
    follow();
  };

  return {
    heard,
    probe,
    end: () => {
      stopAsking?.();
      stopAsking = null;
    },
  };
}

/** The program's reach, for the page's lifetime. */
export function useRuntimeLink(store: PageStore, loads: Loads): void {
  useEffect(() => {
    const link = runtimeLink(store, loads, () => api.workspaceList());
    const unlisten = onLink(link.heard);
    return () => {
      unlisten();
      link.end();
    };
  }, [store, loads]);
}
