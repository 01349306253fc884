import { describe, expect, it } from 'vitest';
import type { HandoffOpenResp, WorkerRunDto } from '../api';
import type { HistoryEntry, Route } from '../logic/history';
import { lostNotice } from '../logic/runtime';
import { SAMPLE_WORKSPACE_ID, sampleFileTree, sampleWorkspaces } from '../preview/sample';
import type { FileTreeState } from './files';
import { changed, packet, readyState, run, sliceKeys, startAnswer, startState, ws } from './fixtures';
import type { StateChange } from './fixtures';
import * as m from './acrossSlices';
import { groupToggled } from './packets';
import { composerTextChanged, createProjectOpened, entityTabChosen, loadStarted, navigated, newTaskOpened, settingsOpened } from './reducer';
import { runsRefreshed } from './runs';
import { apply } from './settle';
import { inSlice } from './state';
import type { PageState } from './state';
import { initialTeam } from './team';

type Change = (s: PageState) => PageState;

/** The state after these transitions, each settled as the store settles it. */
const after = (s: PageState, ...changes: Change[]): PageState => changes.reduce(apply, s);

const a = ws('a');
const b = ws('b');
const lists = (workspaces = [a, b], runs = [run('r1', 'b', 't1', 10), run('r2', 'b', 't2', 20)], packets = [packet('p1', 'b')]) => ({
  workspaces,
  packets,
  runs,
});

const opened: HandoffOpenResp = { bundleId: 'b1', workspaceId: 'a', sourceDeviceId: 'd', reviewPacketIds: ['p2'], checkpointCount: 1, uiState: 'success' };
const listed = [packet('p1', 'a'), packet('p2', 'a')];
const before = readyState([ws('a')], {
  packets: { list: [packet('p1', 'a')], selectedId: 'p1' },
  team: { ...initialTeam, pairingDevices: [{ deviceId: 'dev', displayName: 'Dev', trustStatus: 'Trusted' }], pairingStep: 6 },
});

const isSlice = (key: string) => key in sliceKeys;

/** The fields a move replaced, a slice's field by field; every other one must stay the same value. */
function changedFields(after: PageState): string[] {
  return (Object.keys(after) as (keyof PageState)[])
    .flatMap((k) => {
      if (after[k] === before[k]) return [];
      if (!isSlice(k)) return [k];
      const now = after[k] as unknown as Record<string, unknown>;
      const was = before[k] as unknown as Record<string, unknown>;
      return Object.keys(now).filter((f) => now[f] !== was[f]).map((f) => `${k}.${f}`);
    })
    .sort();
}

/** The fields an expectation names, in the same form. */
const namedFields = (expected: StateChange): string[] =>
  Object.entries(expected)
    .flatMap(([k, v]) => (isSlice(k) ? Object.keys(v as object).map((f) => `${k}.${f}`) : [k]))
    .sort();

describe('steps across the slices', () => {
  it.each<[string, Change, StateChange]>([
    ['the Review tab with a packet', (s) => m.reviewOpened(s, 'p2'), { packets: { selectedId: 'p2' }, entityTab: 'review' }],
    ['the Review tab keeping the selection', (s) => m.reviewOpened(s, null), { entityTab: 'review' }],
    ['a staged packet, in the workbench', (s) => m.packetStaged(s, 'p2'), { packets: { selectedId: 'p2' }, route: 'workbench', entityTab: 'review' }],
    [
      'an accept with its staged packet',
      (s) => m.handoffAccepted(s, listed, 'p2'),
      { packets: { list: listed, selectedId: 'p2' }, entityTab: 'review', notice: { tone: 'success', title: 'Review packet ready', detail: 'Its changes are ready for review in the Review tab.' } },
    ],
    [
      'an accept without one',
      (s) => m.handoffAccepted(s, listed, null),
      { packets: { list: listed }, entityTab: 'review', notice: { tone: 'success', title: 'Review packet ready', detail: 'Its changes are ready for review in the Review tab.' } },
    ],
    [
      'the preview accept',
      m.handoffAcceptPreviewed,
      { entityTab: 'review', notice: { tone: 'success', title: 'Review packet ready', detail: 'Preview mode shows the handoff route without changing local files.' } },
    ],
    ['an opened handoff', (s) => m.handoffShown(s, opened), { team: { opened }, entityTab: 'team' }],
    [
      'a device left pending',
      (s) => m.deviceLeftPending(s, 'dev'),
      {
        team: { pairingDevices: [{ deviceId: 'dev', displayName: 'Dev', trustStatus: 'Pending' }], pairingStep: 4 },
        notice: { tone: 'info', title: 'Device left pending', detail: 'dev was not trusted.' },
      },
    ],
  ])('%s', (_, move, expected) => {
    const after = move(before);
    expect(after).toMatchObject(expected);
    expect(changedFields(after)).toEqual(namedFields(expected));
  });
});

describe('the full load', () => {
  it.each<[string, PageState, Change, StateChange]>([
    ['a load starts in "loading"', readyState([a]), loadStarted, { runtime: 'loading' }],
    [
      'a failed load shows the sample data with the preview notice',
      startState(),
      (s) => m.loadFailed(s, 'Command workspace_list not found'),
      {
        runtime: 'preview',
        workspaces: { list: sampleWorkspaces, selectedId: SAMPLE_WORKSPACE_ID },
        notice: { tone: 'warning', title: 'Preview data', detail: 'Local runtime is not available in this preview: Command workspace_list not found' },
      },
    ],
    [
      'a failed load keeps a sample selection',
      startState({ workspaces: { selectedId: 'onboarding-notes' } }),
      (s) => m.loadFailed(s, 'down'),
      { workspaces: { selectedId: 'onboarding-notes' } },
    ],
    [
      'once a program has answered, a load that reaches none keeps its matters and says it stopped',
      readyState([a, b], { workspaces: { selectedId: 'b' } }),
      (s) => m.loadFailed(s, 'bridge unreachable: Failed to fetch'),
      { runtime: 'stopped', workspaces: { list: [a, b], selectedId: 'b' }, notice: lostNotice('stopped') },
    ],
    [
      'a refused token is a program started again, never the preview, even on the first load',
      startState(),
      (s) => m.loadFailed(s, 'bridge HTTP 401'),
      { runtime: 'restarted', workspaces: { list: [], selectedId: null }, notice: lostNotice('restarted') },
    ],
    [
      'a program that answers a load with an error leaves its matters and the page ready',
      readyState([a]),
      (s) => m.loadFailed(s, { kind: 'internal', message: 'store error: busy' }),
      { runtime: 'ready', workspaces: { list: [a] }, notice: { tone: 'error', title: 'Matters not refreshed', detail: 'store error: busy' } },
    ],
    ['a load begun while the program is stopped keeps saying so', readyState([a], { runtime: 'stopped' }), loadStarted, { runtime: 'stopped' }],
    [
      'the program answering again makes the page ready',
      readyState([a], { runtime: 'stopped', notice: { tone: 'error', title: 'Local runtime stopped', detail: '' } }),
      (s) => m.workspacesLoaded(s, lists(), null),
      { runtime: 'ready', notice: null, workspaces: { list: [a, b] } },
    ],
    [
      'an empty list leads to the library and clears everything',
      readyState([a], { route: 'workbench', runs: { list: [run('r1', 'a', 't1', 1)] }, notice: { tone: 'error', title: 'x', detail: '' } }),
      (s) => m.workspacesLoaded(s, lists([], [], []), null),
      { route: 'library', runtime: 'ready', workspaces: { list: [], selectedId: null }, runs: { list: [], activeSessionId: null }, notice: null },
    ],
    [
      'the selection is kept while listed',
      readyState([a, b], { workspaces: { selectedId: 'b' } }),
      (s) => m.workspacesLoaded(s, lists(), null),
      { workspaces: { selectedId: 'b' }, route: 'library' },
    ],
    ['a selection no longer listed falls to the first', readyState([ws('gone')]), (s) => m.workspacesLoaded(s, lists(), null), { workspaces: { selectedId: 'a' } }],
    [
      'the stored chat place reopens its workspace and session',
      startState(),
      (s) => m.workspacesLoaded(s, lists(), { workspaceId: 'b', sessionId: 't1' }),
      { workspaces: { selectedId: 'b' }, runs: { activeSessionId: 't1' }, route: 'workbench', runtime: 'ready' },
    ],
    [
      'a stored place whose workspace is gone is ignored',
      startState(),
      (s) => m.workspacesLoaded(s, lists(), { workspaceId: 'gone', sessionId: 't1' }),
      { workspaces: { selectedId: 'a' }, route: 'library' },
    ],
  ])('%s', (_name, before, change, expected) => {
    expect(after(before, change)).toMatchObject(expected);
  });
});

describe('workspace selection and creation', () => {
  const tabs = { tabs: [{ id: 'file:x', path: 'x', name: 'x', state: 'ready' as const, file: null, error: '' }], activeTabId: 'file:x' };

  it.each<[string, Change, StateChange]>([
    [
      'another workspace closes the file tabs and the session',
      (s) => m.workspaceSelected(s, 'b'),
      { workspaces: { selectedId: 'b' }, files: { tabs: [], activeTabId: null }, runs: { activeSessionId: null } },
    ],
    ['the same workspace keeps them', (s) => m.workspaceSelected(s, 'a'), { workspaces: { selectedId: 'a' }, files: tabs, runs: { activeSessionId: 't9' } }],
    ['a library row opens the overview', (s) => m.workspaceOpened(s, 'b'), { workspaces: { selectedId: 'b' }, route: 'workbench', entityTab: 'overview' }],
  ])('%s', (_name, change, expected) => {
    const before = readyState([a, b], { files: tabs, runs: { activeSessionId: 't9' }, entityTab: 'vault', composer: { ...startState().composer, pendingNewSession: true } });
    const s = after(before, change);
    expect(s).toMatchObject(expected);
    expect(s.composer.pendingNewSession).toBe(false);
  });

  it.each<[string, PageState, string[]]>([
    ['over the preview, the new workspace replaces the samples', after(startState(), (s) => m.loadFailed(s, 'down')), ['new']],
    ['over real data it comes first, listed once', readyState([a, ws('new')]), ['new', 'a']],
  ])('a quick start: %s', (_name, before, ids) => {
    const s = after(createProjectOpened(before), (x) => m.quickStartCreated(x, ws('new')));
    expect(s.workspaces.list.map((w) => w.workspaceId)).toEqual(ids);
    expect(s).toMatchObject({ workspaces: { selectedId: 'new' }, route: 'workbench', runtime: 'ready', dialogs: { createProject: false } });
    expect(s.notice).toEqual({ tone: 'success', title: 'Workspace created', detail: 'Starter files are ready and your work stays on this device.' });
    if (before.runtime === 'preview') expect([s.packets.list, s.runs.list]).toEqual([[], []]);
  });
});

describe('lifecycle actions', () => {
  const confirming = readyState([a], { dialogs: { createProject: false, newTask: null, restore: a, remove: a } });

  it.each<[string, Parameters<typeof m.lifecycleFinished>[1], string[], m.LoadResult, string | null, boolean]>([
    ['archive reports its success', 'archive', [], 'ready', 'success', false],
    ['a known warning turns it into a heads-up', 'archive', ['unpushedWork'], 'ready', 'warning', false],
    ['a load that fell to the preview keeps the preview notice', 'remove', [], 'preview', null, false],
    ['a stale load still reports', 'recover', [], 'stale', 'success', false],
    ['restore closes its confirmation', 'restore', [], 'ready', 'success', true],
    ['delete closes its confirmation', 'delete', ['notFinished'], 'ready', 'warning', true],
  ])('%s', (_name, action, warnings, load, tone, closed) => {
    const s = after(confirming, (x) => m.lifecycleFinished(x, action, 'a', warnings, load));
    expect(s.notice?.tone ?? null).toBe(tone);
    expect(s.dialogs.restore === null && s.dialogs.remove === null).toBe(closed);
  });

  // Back and Forward must never lead to the workbench of a workspace whose files are gone.
  it.each<[Parameters<typeof m.lifecycleFinished>[1], string, string, string[]]>([
    ['remove', 'library', 'b', ['b']],
    ['delete', 'library', 'b', ['b']],
    ['archive', 'workbench', 'a', ['b', 'a']],
  ])('%s leaves the centre on %s with %s selected, and Back visits %j', (action, route, selected, visited) => {
    let s = readyState([a, b], { route: 'workbench' });
    s = after(s, (x) => m.workspaceOpened(x, 'b'));
    s = after(s, (x) => m.workspaceOpened(x, 'a'));
    s = after(s, (x) => m.lifecycleFinished(x, action, 'a', [], 'ready'));
    expect([s.route, s.workspaces.selectedId]).toEqual([route, selected]);
    const seen = new Set<string>();
    for (let moved = s; ; ) {
      if (moved.workspaces.selectedId !== null) seen.add(moved.workspaces.selectedId);
      const back = after(moved, (x) => m.historyStepped(x, -1));
      if (back === moved) break;
      moved = back;
    }
    expect([...seen].sort()).toEqual([...visited].sort());
  });

  it('a warning names its phrase', () => {
    const s = after(confirming, (x) => m.lifecycleFinished(x, 'archive', 'a', ['unpushedWork'], 'ready'));
    expect(s.notice?.detail).toBe("It moved out of your active list and stays fully recoverable. Heads up: this work hasn't been handed off anywhere else yet.");
  });
});

describe('runs and sessions', () => {
  const r1 = run('r1', 'a', 't1', 10);
  const r2 = run('r2', 'a', 't2', 20);
  const other = run('o1', 'b', 't9', 5);
  const bench = readyState([a, b], { route: 'workbench', runs: { list: [r1, other] } });
  const refreshed = (workspaceId: string | null, runs: WorkerRunDto[]) => inSlice('runs', (r) => runsRefreshed(r, workspaceId, runs));

  it.each<[string, string | null, string[]]>([
    ['a workspace refresh replaces that workspace\'s runs', 'a', ['o1', 'r2']],
    ['a refresh of all replaces all', null, ['r2']],
  ])('%s', (_name, workspaceId, ids) => {
    const s = after(bench, refreshed(workspaceId, [r2]));
    expect(s.runs.list.map((r) => r.runId)).toEqual(ids);
  });

  it.each<[string, StateChange, string | null]>([
    ['without an active session the last session becomes active', {}, 't2'],
    ['an active session that still exists stays', { runs: { activeSessionId: 't1' } }, 't1'],
    ['a session that is gone gives way to the last', { runs: { activeSessionId: 'gone' } }, 't2'],
    ['a pending new session keeps none', { composer: { ...bench.composer, pendingNewSession: true } }, null],
    ['off the workbench nothing follows', { route: 'library' }, null],
  ])('the active session follows: %s', (_name, change, active) => {
    const s = after(changed(bench, change), refreshed('a', [r1, r2]));
    expect(s.runs.activeSessionId).toBe(active);
  });

  it('a run from the composer empties it and makes its thread the active session', () => {
    const started = run('r3', 'a', 't3', 30, { active: true });
    const before = { ...bench, composer: { ...bench.composer, text: 'Fix it', pendingNewSession: true } };
    const s = after(before, (x) => m.composerRunStarted(x, startAnswer(started, [r1, started])));
    expect(s).toMatchObject({ runs: { activeSessionId: 't3' }, composer: { text: '', pendingNewSession: false } });
    expect(s.runs.list).toEqual([r1, started]);
  });

  it.each([
    ['closes the dialog', false, null],
    ['stays open for "Create more"', true, { presetWorkspaceId: null }],
  ])('a run from the new-task dialog opens its project and %s', (_name, keepOpen, dialog) => {
    const started = run('r3', 'b', 't3', 30);
    const before = after(bench, (x) => newTaskOpened(x, null), (x) => entityTabChosen(x, 'vault'), (x) => navigated(x, 'library'));
    const s = after(before, (x) => m.taskStarted(x, 'b', startAnswer(started), keepOpen));
    expect(s).toMatchObject({ workspaces: { selectedId: 'b' }, runs: { activeSessionId: 't3' }, route: 'workbench', entityTab: 'overview' });
    expect(s.dialogs.newTask).toEqual(dialog);
    expect(s.composer.text).toBe(bench.composer.text);
  });

  it.each([
    ['a stopped run says it was stopped', { state: 'interrupted', active: false }, { tone: 'success', title: 'Run stopped', detail: '"Draft r1" was stopped.', endOfRun: 'r1' }],
    ['a run that had completed says so, not that it stopped', { state: 'completed', active: false }, { tone: 'info', title: 'Run already finished', detail: '"Draft r1" had finished before it could be stopped.', endOfRun: 'r1' }],
    ['a run that ended without changes had finished too', { state: 'noChanges', active: false }, { tone: 'info', title: 'Run already finished', detail: '"Draft r1" had finished before it could be stopped.', endOfRun: 'r1' }],
    ['a run that had failed says so', { state: 'failed', active: false }, { tone: 'info', title: 'Run already ended', detail: '"Draft r1" had failed before it could be stopped.', endOfRun: 'r1' }],
    ['a run still winding down is stopping', { state: 'inProgress', active: true }, { tone: 'info', title: 'Stopping run', detail: '"Draft r1" is stopping.' }],
  ] as const)('%s, by its title', (_name, change, notice) => {
    const stopped = run('r1', 'a', 't1', 10, { ...change, title: 'Draft r1' });
    const s = after(bench, (x) => m.runStopped(x, { run: stopped, runs: [stopped], uiState: 'success' }));
    expect(s.notice).toEqual(notice);
    expect(s.runs.list).toEqual([stopped]);
  });

  it('"+" starts a pending session that a session tab ends', () => {
    const pending = after(bench, m.newSessionStarted);
    expect(pending).toMatchObject({ runs: { activeSessionId: null }, composer: { pendingNewSession: true } });
    expect(after(pending, (x) => m.sessionSelected(x, 't1'))).toMatchObject({ runs: { activeSessionId: 't1' }, composer: { pendingNewSession: false } });
  });
});

describe('review packets', () => {
  const p1 = packet('p1', 'a', 'applied');
  const p2 = packet('p2', 'a');

  it.each<[string, string | null, string | null]>([
    ['a listed selection is kept', 'p1', 'p1'],
    ['a vanished selection falls to the first ready packet', 'gone', 'p2'],
  ])('the selected packet follows the list: %s', (_name, selected, expected) => {
    const s = after(readyState([a], { packets: { selectedId: selected } }), (x) => m.workspacesLoaded(x, lists([a], [], [p1, p2]), null));
    expect(s.packets.selectedId).toBe(expected);
  });

  it.each<[string, Parameters<typeof m.packetActionFinished>[1], m.LoadResult, string | null, string[]]>([
    ['apply reports after a ready load', 'apply', 'ready', 'Review applied', ['g1']],
    ['apply selected clears the applied choice', 'applySelected', 'ready', 'Selected changes applied', []],
    ['discard reports after a ready load', 'discard', 'ready', 'Review discarded', ['g1']],
    ['a load that fell to the preview reports nothing', 'applySelected', 'preview', null, ['g1']],
  ])('%s', (_name, action, load, title, choice) => {
    const chosen = after(readyState([a], { packets: { list: [p2] } }), inSlice('packets', (p) => groupToggled(p, 'p2', 'g1')));
    const s = after(chosen, (x) => m.packetActionFinished(x, action, p2, ['g1'], load));
    expect(s.notice?.title ?? null).toBe(title);
    expect(s.packets.groupChoice.p2).toEqual(choice);
  });

  it('counts the applied sections', () => {
    const s = after(readyState([a]), (x) => m.packetActionFinished(x, 'applySelected', p2, ['g1', 'g2'], 'ready'));
    expect(s.notice?.detail).toBe('2 review sections were applied through the packet gate.');
  });

  // A discard of an applied packet put its files back, so its notice says so.
  it.each([
    ['ready_for_review', 'Workspace state remains at the last safe recovery point.'],
    ['applied', 'Its applied changes were undone: the workspace is back at the recovery point recorded before Apply.'],
    ['partially_applied', 'Its applied changes were undone: the workspace is back at the recovery point recorded before Apply.'],
  ])('a discard of a packet that was %s says what it did', (status, detail) => {
    const s = after(readyState([a]), (x) => m.packetActionFinished(x, 'discard', { ...p2, status }, [], 'ready'));
    expect(s.notice).toEqual({ tone: 'success', title: 'Review discarded', detail });
  });
});

describe('routes and history', () => {
  it.each<[string, Change[], string]>([
    ['Back from settings leads to the route before', [(s) => navigated(s, 'customize'), (s) => settingsOpened(s, 'General'), (s) => settingsOpened(s, 'Models'), m.settingsClosed], 'customize'],
    ['a route of "settings" before leads to the workbench', [(s) => ({ ...s, routeBeforeSettings: 'settings' }), (s) => navigated(s, 'settings'), m.settingsClosed], 'workbench'],
  ])('%s', (_name, changes, route) => {
    expect(after(startState(), ...changes).route).toBe(route);
  });

  const visited = after(
    readyState([a, b]),
    (s) => navigated(s, 'workbench'),
    (s) => m.workspaceSelected(s, 'b'),
    (s) => navigated(s, 'customize'),
  );
  const places = (s: PageState) => s.history.entries.map((e) => `${e.route}:${e.workspaceId ?? '-'}`);

  it('records each new place once', () => {
    expect(places(after(visited, (s) => composerTextChanged(s, 'typing')))).toEqual(['library:-', 'workbench:a', 'workbench:b', 'customize:b']);
  });

  it('Back restores the place and records nothing; a change then drops the forward entries', () => {
    const back = after(visited, (s) => m.historyStepped(s, -1), (s) => m.historyStepped(s, -1));
    expect(back).toMatchObject({ route: 'workbench', workspaces: { selectedId: 'a' }, history: { index: 1 } });
    expect(places(back)).toHaveLength(4);
    expect(places(after(back, (s) => navigated(s, 'library')))).toEqual(['library:-', 'workbench:a', 'library:a']);
  });

  it.each<[string, Change[], string[], string]>([
    // "← Back" steps back, so Forward reaches Settings again and Back goes past them.
    ['"← Back" steps back to the page settings were opened from', [(s) => settingsOpened(s, 'General'), m.settingsClosed], ['library:-', 'workbench:a', 'workbench:b', 'customize:b', 'settings:b'], 'customize'],
    ['and Back then goes past it', [(s) => settingsOpened(s, 'General'), m.settingsClosed, (s) => m.historyStepped(s, -1)], ['library:-', 'workbench:a', 'workbench:b', 'customize:b', 'settings:b'], 'workbench'],
    ['Forward leads into Settings again, and "← Back" out to the same page', [(s) => settingsOpened(s, 'General'), m.settingsClosed, (s) => m.historyStepped(s, 1), m.settingsClosed], ['library:-', 'workbench:a', 'workbench:b', 'customize:b', 'settings:b'], 'customize'],
  ])('%s', (_name, changes, entries, route) => {
    const s = after(visited, ...changes);
    expect(places(s)).toEqual(entries);
    expect(s.route).toBe(route);
  });

  it('Settings reached by Back return to the page they were opened from', () => {
    const at = (route: Route): HistoryEntry => ({ route, workspaceId: 'b', sessionId: null });
    const later = { ...visited, routeBeforeSettings: 'library' as Route, history: { entries: [at('customize'), at('settings'), at('library')], index: 2 } };
    const back = after(later, (s) => m.historyStepped(s, -1), m.settingsClosed);
    expect(back.route).toBe('customize');
    expect(back.history.index).toBe(0);
  });

  it('Back to a place without a workspace keeps the selection and the forward entries', () => {
    const start = after(visited, (s) => m.historyStepped(s, -1), (s) => m.historyStepped(s, -1), (s) => m.historyStepped(s, -1));
    expect(start).toMatchObject({ route: 'library', workspaces: { selectedId: 'a' }, history: { index: 0 } });
    expect(after(start, (s) => composerTextChanged(s, 'x')).history.entries).toHaveLength(4);
    expect(after(start, (s) => m.historyStepped(s, -1))).toBe(start);
  });
});

describe('the file tree', () => {
  const loaded = { workspaceId: 'a', root: sampleFileTree, truncated: true, loading: false, error: null };

  it.each<[string, StateChange, Partial<FileTreeState>]>([
    ['off the workbench it is cleared', { route: 'library', files: { tree: loaded } }, { workspaceId: null, root: null }],
    ['without a workspace it is cleared', { workspaces: { selectedId: null }, files: { tree: loaded } }, { workspaceId: null, root: null }],
    ['in preview it is the sample tree', { runtime: 'preview' }, { workspaceId: 'a', root: sampleFileTree, loading: false }],
    ['while loading, the same workspace\'s tree stays', { runtime: 'loading', files: { tree: loaded } }, loaded],
    ['while loading, another workspace\'s tree goes', { runtime: 'loading', files: { tree: { ...loaded, workspaceId: 'b' } } }, { workspaceId: null, root: null }],
    ['when ready it asks for a load', { files: { tree: { ...loaded, error: 'old' } } }, { workspaceId: 'a', loading: true, error: null }],
  ])('%s', (_name, change, tree) => {
    const s = after(readyState([a, b], { route: 'workbench', ...change }), m.fileTreeRefreshed);
    expect(s.files.tree).toMatchObject(tree);
  });

  // The tree's path names one file: a "\" and blanks at its ends belong to names.
  it('opening a file twice keeps one tab, each path the tree lists gets its own, an empty path opens none', () => {
    const paths = ['docs\\a.md', 'docs/a.md', 'docs/a.md', 'docs/a.md ', ' ', ''];
    const s = paths.reduce((x, path) => m.fileOpened(x, path), readyState([a], { inspectorTab: 'checks' }));
    expect(s.files.tabs.map((tab) => [tab.id, tab.name, tab.state])).toEqual([
      ['file:docs\\a.md', 'docs\\a.md', 'loading'],
      ['file:docs/a.md', 'a.md', 'loading'],
      ['file:docs/a.md ', 'a.md ', 'loading'],
      ['file: ', ' ', 'loading'],
    ]);
    expect(s).toMatchObject({ files: { activeTabId: 'file: ' }, inspectorTab: 'all-files' });
  });
});
