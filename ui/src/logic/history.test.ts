import { describe, expect, it } from 'vitest';
import { HISTORY_LIMIT, canGoBack, canGoForward, emptyHistory, forgetWorkspace, pushHistory, stepHistory } from './history';
import type { HistoryEntry } from './history';

const at = (route: HistoryEntry['route'], workspaceId: string | null = null): HistoryEntry => ({
  route,
  workspaceId,
  sessionId: null,
});

describe('history', () => {
  it('ignores a repeat of the current entry', () => {
    const h = pushHistory(pushHistory(emptyHistory, at('library')), at('library'));
    expect(h.entries).toHaveLength(1);
    expect(canGoBack(h)).toBe(false);
  });

  it('keeps the newest 64 entries', () => {
    let h = emptyHistory;
    for (let i = 0; i < HISTORY_LIMIT + 1; i += 1) h = pushHistory(h, at('workbench', `w${i}`));
    expect(h.entries).toHaveLength(HISTORY_LIMIT);
    expect(h.entries[0]?.workspaceId).toBe('w1');
    expect(h.index).toBe(HISTORY_LIMIT - 1);
  });

  it('drops forward entries when a new place follows a step back', () => {
    let h = pushHistory(pushHistory(pushHistory(emptyHistory, at('library')), at('workbench', 'a')), at('customize'));
    const back = stepHistory(h, -1);
    expect(back?.entry).toEqual(at('workbench', 'a'));
    h = back!.history;
    expect(canGoForward(h)).toBe(true);
    h = pushHistory(h, at('library'));
    expect(h.entries.map((e) => e.route)).toEqual(['library', 'workbench', 'library']);
    expect(canGoForward(h)).toBe(false);
  });

  it('stops at both ends', () => {
    const h = pushHistory(emptyHistory, at('library'));
    expect(stepHistory(h, -1)).toBeNull();
    expect(stepHistory(h, 1)).toBeNull();
  });
});

describe('entries that Back would only turn into the next place', () => {
  const e = (route: HistoryEntry['route'], workspaceId: string | null, sessionId: string | null = null): HistoryEntry => ({
    route,
    workspaceId,
    sessionId,
  });
  const after = (...entries: HistoryEntry[]) => entries.reduce(pushHistory, emptyHistory).entries;
  it.each([
    // The first load selects a workspace while the library stays in view.
    ['a place without a workspace gives way to the same place with one', [e('library', null), e('library', 'a')], [e('library', 'a')]],
    // A first run gives the workbench its session; Back to "no session" would reopen that session.
    ['a workbench without a session gives way to its first session', [e('workbench', 'a'), e('workbench', 'a', 't1')], [e('workbench', 'a', 't1')]],
    ['and a pending new session to the run that ends it', [e('workbench', 'a', 't1'), e('workbench', 'a'), e('workbench', 'a', 't2')], [e('workbench', 'a', 't1'), e('workbench', 'a', 't2')]],
    ['and never leaves the place before it twice', [e('workbench', 'a', 't1'), e('workbench', 'a'), e('workbench', 'a', 't1')], [e('workbench', 'a', 't1')]],
    ['another session of the same workspace is a place of its own', [e('workbench', 'a', 't1'), e('workbench', 'a', 't2')], [e('workbench', 'a', 't1'), e('workbench', 'a', 't2')]],
    ['another workspace is a place of its own', [e('workbench', 'a'), e('workbench', 'b', 't1')], [e('workbench', 'a'), e('workbench', 'b', 't1')]],
    ['settings and the way back are places of their own', [e('workbench', 'a', 't1'), e('settings', 'a', 't1'), e('workbench', 'a', 't1')], [e('workbench', 'a', 't1'), e('settings', 'a', 't1'), e('workbench', 'a', 't1')]],
  ])('%s', (_name, pushed, entries) => {
    expect(after(...pushed)).toEqual(entries);
  });
});

describe('a workspace that is gone', () => {
  const history = (ids: string[], index: number) => ({ entries: ids.map((id) => at('workbench', id)), index });
  it.each([
    ['is dropped, the index kept on its entry', history(['a', 'x', 'b', 'x'], 2), history(['a', 'b'], 1)],
    ['on the current entry, the index falls back', history(['a', 'b', 'x'], 2), history(['a', 'b'], 1)],
    ['at the start, the index stays at the first', history(['x', 'a'], 0), history(['a'], 0)],
    ['everywhere, nothing is left', history(['x', 'x'], 1), { entries: [], index: -1 }],
  ])('%s', (_name, before, expected) => {
    expect(forgetWorkspace(before, 'x')).toEqual(expected);
  });

  it('leaves a history without it as it is', () => {
    const h = history(['a', 'b'], 1);
    expect(forgetWorkspace(h, 'x')).toBe(h);
  });
});
