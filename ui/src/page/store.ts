import { useState, useSyncExternalStore } from 'react';
import { errorText } from '../logic/errorText';
import type { Refused } from '../logic/errorText';
import { isLinkFault } from '../bridge/link';
import { isLost, lostNotice } from '../logic/runtime';
import type { Notice, NoticeOptions } from '../logic/runtime';
import { HARNESSES, KEY_CLAUDE_CHROME, KEY_CLAUDE_EXECUTABLE, authModeFor, authModeKey } from '../logic/settings';
import { KEY_CHAT_SETTINGS, KEY_RAIL_COLLAPSED, KEY_UPDATE_DISMISSALS, parseChatSettings, readStored } from '../logic/storage';
import { parseDismissals } from '../logic/updatePrompt';
import { busyCleared, busyMarked, noticeShown } from './reducer';
import { apply } from './settle';
import { initialState, inSlice } from './state';
import type { Busy, BusyKey, HarnessSettings, PageState, Slices, StoredValues } from './state';

/**
 * Keeps the page state outside React, so that callbacks which outlive a
 * render (awaited commands, timers, events) always read the newest state.
 * The hooks change it only through transitions: those of ./reducer and
 * ./acrossSlices over the whole state, and those of a slice through `updateSlice`;
 * each is settled by ./settle.
 */
export class PageStore {
  private current: PageState;
  private readonly listeners = new Set<() => void>();
  private readonly flights = new Set<BusyKey>();

  constructor(initial: PageState) {
    this.current = initial;
  }

  get state(): PageState {
    return this.current;
  }

  update(change: (s: PageState) => PageState): void {
    const next = apply(this.current, change);
    if (next === this.current) return;
    this.current = next;
    for (const listener of this.listeners) listener();
  }

  /** A transition of one slice, applied as `update` applies a page transition. */
  updateSlice<K extends keyof Slices>(key: K, change: (slice: Slices[K]) => Slices[K]): void {
    this.update(inSlice(key, change));
  }

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  notify(notice: Notice | null): void {
    this.update((s) => noticeShown(s, notice));
  }

  /**
   * The error notice of a failed action: its title says what did not happen,
   * and `refused` what the action knows of the refusal (what to do next).
   * While the program is lost the one notice that says so stands instead, so
   * that each click does not say the same loss again in other words.
   */
  fail(title: string, error: unknown, { refused, ...options }: NoticeOptions & { refused?: Refused } = {}): void {
    const { runtime, notice, notFoundHere } = this.current;
    if (isLinkFault(error) && isLost(runtime)) {
      const lost = lostNotice(runtime, notFoundHere);
      if (notice?.title !== lost.title) this.notify(lost);
      return;
    }
    this.notify({ tone: 'error', title, detail: errorText(error, refused), ...options });
  }

  /**
   * Runs one action of a family under its busy marker. A second action of
   * the same family is ignored (undefined) while one runs; the marker is
   * cleared however the body ends. An action that starts takes away the
   * notice of the one before, which no longer tells what is going on, but
   * not one that tells the program is lost or not there (a preview).
   */
  async withBusy<K extends BusyKey, T>(key: K, marker: Exclude<Busy[K], null | false>, body: () => Promise<T>): Promise<T | undefined> {
    if (this.flights.has(key)) return undefined;
    this.flights.add(key);
    this.update((s) => busyMarked(isLost(s.runtime) || s.runtime === 'preview' ? s : noticeShown(s, null), key, marker));
    try {
      return await body();
    } finally {
      this.flights.delete(key);
      this.update((s) => busyCleared(s, key));
    }
  }
}

function storedHarnessSettings(): HarnessSettings {
  return {
    authModes: Object.fromEntries(HARNESSES.map((h) => [h.id, authModeFor(h.id, readStored(authModeKey(h.id)))])),
    executablePath: readStored(KEY_CLAUDE_EXECUTABLE) ?? '',
    chromeEnabled: readStored(KEY_CLAUDE_CHROME) === 'true',
  };
}

export function storedValues(): StoredValues {
  return {
    chatSettings: parseChatSettings(readStored(KEY_CHAT_SETTINGS)),
    railCollapsed: readStored(KEY_RAIL_COLLAPSED) === '1',
    dismissals: parseDismissals(readStored(KEY_UPDATE_DISMISSALS)),
    harnessSettings: storedHarnessSettings(),
  };
}

/** The page's one store, made at the first render from the stored values. */
export function usePageStore(): PageStore {
  const [store] = useState(() => new PageStore(initialState(storedValues())));
  return store;
}

/**
 * The named fields of `s`, as `last` when none of them changed since it was
 * picked, so that a subscriber sees the same object and skips its render.
 */
export function pickFields<K extends keyof PageState>(s: PageState, keys: readonly K[], last: Pick<PageState, K> | null): Pick<PageState, K> {
  if (last !== null && keys.every((k) => last[k] === s[k])) return last;
  const picked = {} as Pick<PageState, K>;
  for (const k of keys) picked[k] = s[k];
  return picked;
}

/** One value of the state; the caller re-renders only when it changes, so it must be a stable value. */
export function useSelect<T>(store: PageStore, select: (s: PageState) => T): T {
  return useSyncExternalStore(store.subscribe, () => select(store.state));
}
