import { describe, expect, it } from 'vitest';
import type { HarnessAuthStatusResp, UpdateStatusResp } from '../api';
import type { HistoryEntry, Route } from '../logic/history';
import { SAMPLE_WORKSPACE_ID, sampleFileTree, sampleWorkspaces } from '../logic/sample';
import { packet, readyState, run, startAnswer, startState, ws } from './fixtures';
import * as t from './reducer';
import { apply } from './reducer';
import { idleBusy } from './state';
import type { BusyKey, PageState } from './state';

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

describe('the full load', () => {
  it.each<[string, PageState, Change, Partial<PageState>]>([
    ['a load starts in "loading"', readyState([a]), t.loadStarted, { runtime: 'loading' }],
    [
      'a failed load shows the sample data with the preview notice',
      startState(),
      (s) => t.loadFailed(s, 'Command workspace_list not found'),
      {
        runtime: 'preview',
        workspaces: sampleWorkspaces,
        selectedWorkspaceId: SAMPLE_WORKSPACE_ID,
        notice: { tone: 'warning', title: 'Preview data', detail: 'Local runtime is not available in this preview: Command workspace_list not found' },
      },
    ],
    [
      'a failed load keeps a sample selection',
      startState({ selectedWorkspaceId: 'onboarding-notes' }),
      (s) => t.loadFailed(s, 'down'),
      { selectedWorkspaceId: 'onboarding-notes' },
    ],
    [
      'an empty list leads to the library and clears everything',
      readyState([a], { route: 'workbench', runs: [run('r1', 'a', 't1', 1)], notice: { tone: 'error', title: 'x', detail: '' } }),
      (s) => t.workspacesLoaded(s, lists([], [], []), null),
      { route: 'library', runtime: 'ready', workspaces: [], runs: [], selectedWorkspaceId: null, activeSessionId: null, notice: null },
    ],
    ['the selection is kept while listed', readyState([a, b], { selectedWorkspaceId: 'b' }), (s) => t.workspacesLoaded(s, lists(), null), { selectedWorkspaceId: 'b', route: 'library' }],
    ['a selection no longer listed falls to the first', readyState([ws('gone')]), (s) => t.workspacesLoaded(s, lists(), null), { selectedWorkspaceId: 'a' }],
    [
      'the stored chat place reopens its workspace and session',
      startState(),
      (s) => t.workspacesLoaded(s, lists(), { workspaceId: 'b', sessionId: 't1' }),
      { selectedWorkspaceId: 'b', activeSessionId: 't1', route: 'workbench', runtime: 'ready' },
    ],
    [
      'a stored place whose workspace is gone is ignored',
      startState(),
      (s) => t.workspacesLoaded(s, lists(), { workspaceId: 'gone', sessionId: 't1' }),
      { selectedWorkspaceId: 'a', route: 'library' },
    ],
  ])('%s', (_name, before, change, expected) => {
    expect(after(before, change)).toMatchObject(expected);
  });
});

describe('workspace selection and creation', () => {
  const tabs = { fileTabs: [{ id: 'file:x', path: 'x', name: 'x', state: 'ready' as const, file: null, error: '' }], activeFileTabId: 'file:x' };

  it.each<[string, Change, Partial<PageState>]>([
    ['another workspace closes the file tabs and the session', (s) => t.workspaceSelected(s, 'b'), { selectedWorkspaceId: 'b', fileTabs: [], activeFileTabId: null, activeSessionId: null }],
    ['the same workspace keeps them', (s) => t.workspaceSelected(s, 'a'), { selectedWorkspaceId: 'a', ...tabs, activeSessionId: 't9' }],
    ['a library row opens the overview', (s) => t.workspaceOpened(s, 'b'), { selectedWorkspaceId: 'b', route: 'workbench', entityTab: 'overview' }],
  ])('%s', (_name, change, expected) => {
    const before = readyState([a, b], { ...tabs, activeSessionId: 't9', entityTab: 'vault', composer: { ...startState().composer, pendingNewSession: true } });
    const s = after(before, change);
    expect(s).toMatchObject(expected);
    expect(s.composer.pendingNewSession).toBe(false);
  });

  it.each<[string, PageState, string[]]>([
    ['over the preview, the new workspace replaces the samples', after(startState(), (s) => t.loadFailed(s, 'down')), ['new']],
    ['over real data it comes first, listed once', readyState([a, ws('new')]), ['new', 'a']],
  ])('a quick start: %s', (_name, before, ids) => {
    const s = after(t.createProjectOpened(before), (x) => t.quickStartCreated(x, ws('new')));
    expect(s.workspaces.map((w) => w.workspaceId)).toEqual(ids);
    expect(s).toMatchObject({ selectedWorkspaceId: 'new', route: 'workbench', runtime: 'ready', dialogs: { createProject: false } });
    expect(s.notice).toEqual({ tone: 'success', title: 'Workspace created', detail: 'Starter files are ready and your work stays on this device.' });
    if (before.runtime === 'preview') expect([s.packets, s.runs]).toEqual([[], []]);
  });
});

describe('lifecycle actions', () => {
  const confirming = readyState([a], { dialogs: { createProject: false, newTask: null, restore: a, remove: a } });

  it.each<[string, Parameters<typeof t.lifecycleFinished>[1], string[], t.LoadResult, string | null, boolean]>([
    ['archive reports its success', 'archive', [], 'ready', 'success', false],
    ['a known warning turns it into a heads-up', 'archive', ['unpushedWork'], 'ready', 'warning', false],
    ['a load that fell to the preview keeps the preview notice', 'remove', [], 'preview', null, false],
    ['a stale load still reports', 'recover', [], 'stale', 'success', false],
    ['restore closes its confirmation', 'restore', [], 'ready', 'success', true],
    ['delete closes its confirmation', 'delete', ['notFinished'], 'ready', 'warning', true],
  ])('%s', (_name, action, warnings, load, tone, closed) => {
    const s = after(confirming, (x) => t.lifecycleFinished(x, action, 'a', warnings, load));
    expect(s.notice?.tone ?? null).toBe(tone);
    expect(s.dialogs.restore === null && s.dialogs.remove === null).toBe(closed);
  });

  // Back and Forward must never lead to the workbench of a workspace whose files are gone.
  it.each<[Parameters<typeof t.lifecycleFinished>[1], string, string, string[]]>([
    ['remove', 'library', 'b', ['b']],
    ['delete', 'library', 'b', ['b']],
    ['archive', 'workbench', 'a', ['b', 'a']],
  ])('%s leaves the centre on %s with %s selected, and Back visits %j', (action, route, selected, visited) => {
    let s = readyState([a, b], { route: 'workbench' });
    s = after(s, (x) => t.workspaceOpened(x, 'b'));
    s = after(s, (x) => t.workspaceOpened(x, 'a'));
    s = after(s, (x) => t.lifecycleFinished(x, action, 'a', [], 'ready'));
    expect([s.route, s.selectedWorkspaceId]).toEqual([route, selected]);
    const seen = new Set<string>();
    for (let moved = s; ; ) {
      if (moved.selectedWorkspaceId !== null) seen.add(moved.selectedWorkspaceId);
      const back = after(moved, (x) => t.historyStepped(x, -1));
      if (back === moved) break;
      moved = back;
    }
    expect([...seen].sort()).toEqual([...visited].sort());
  });

  it('a warning names its phrase', () => {
    const s = after(confirming, (x) => t.lifecycleFinished(x, 'archive', 'a', ['unpushedWork'], 'ready'));
    expect(s.notice?.detail).toBe("It moved out of your active list and stays fully recoverable. Heads up: this work hasn't been handed off anywhere else yet.");
  });
});

describe('runs and sessions', () => {
  const r1 = run('r1', 'a', 't1', 10);
  const r2 = run('r2', 'a', 't2', 20);
  const other = run('o1', 'b', 't9', 5);
  const bench = readyState([a, b], { route: 'workbench', runs: [r1, other] });

  it.each<[string, string | null, string[]]>([
    ['a workspace refresh replaces that workspace\'s runs', 'a', ['o1', 'r2']],
    ['a refresh of all replaces all', null, ['r2']],
  ])('%s', (_name, workspaceId, ids) => {
    const s = after(bench, (x) => t.runsRefreshed(x, workspaceId, [r2]));
    expect(s.runs.map((r) => r.runId)).toEqual(ids);
  });

  it.each<[string, Partial<PageState>, string | null]>([
    ['without an active session the last session becomes active', {}, 't2'],
    ['an active session that still exists stays', { activeSessionId: 't1' }, 't1'],
    ['a session that is gone gives way to the last', { activeSessionId: 'gone' }, 't2'],
    ['a pending new session keeps none', { composer: { ...bench.composer, pendingNewSession: true } }, null],
    ['off the workbench nothing follows', { route: 'library' }, null],
  ])('the active session follows: %s', (_name, change, active) => {
    const s = after({ ...bench, ...change }, (x) => t.runsRefreshed(x, 'a', [r1, r2]));
    expect(s.activeSessionId).toBe(active);
  });

  it('a run from the composer empties it and makes its thread the active session', () => {
    const started = run('r3', 'a', 't3', 30, { active: true });
    const before = { ...bench, composer: { ...bench.composer, text: 'Fix it', pendingNewSession: true } };
    const s = after(before, (x) => t.composerRunStarted(x, startAnswer(started, [r1, started])));
    expect(s).toMatchObject({ activeSessionId: 't3', composer: { text: '', pendingNewSession: false } });
    expect(s.runs).toEqual([r1, started]);
  });

  it.each([
    ['closes the dialog', false, null],
    ['stays open for "Create more"', true, { presetWorkspaceId: null }],
  ])('a run from the new-task dialog opens its project and %s', (_name, keepOpen, dialog) => {
    const started = run('r3', 'b', 't3', 30);
    const before = after(bench, (x) => t.newTaskOpened(x, null), (x) => t.entityTabChosen(x, 'vault'), (x) => t.navigated(x, 'library'));
    const s = after(before, (x) => t.taskStarted(x, 'b', startAnswer(started), keepOpen));
    expect(s).toMatchObject({ selectedWorkspaceId: 'b', activeSessionId: 't3', route: 'workbench', entityTab: 'overview' });
    expect(s.dialogs.newTask).toEqual(dialog);
    expect(s.composer.text).toBe(bench.composer.text);
  });

  it('a stopped run reports its state', () => {
    const stopped = run('r1', 'a', 't1', 10, { state: 'interrupted' });
    const s = after(bench, (x) => t.runStopped(x, { run: stopped, runs: [stopped], uiState: 'success' }));
    expect(s.notice).toEqual({ tone: 'success', title: 'Run stopped', detail: 'r1 is interrupted.' });
    expect(s.runs).toEqual([stopped]);
  });

  it('"+" starts a pending session that a session tab ends', () => {
    const pending = after(bench, t.newSessionStarted);
    expect(pending).toMatchObject({ activeSessionId: null, composer: { pendingNewSession: true } });
    expect(after(pending, (x) => t.sessionSelected(x, 't1'))).toMatchObject({ activeSessionId: 't1', composer: { pendingNewSession: false } });
  });
});

describe('composer choices', () => {
  it.each<[string, Change, Partial<PageState['composer']>, string | null]>([
    ['an enabled model is taken', (s) => t.modelChosen(s, 'claude-haiku-4-5'), { modelId: 'claude-haiku-4-5' }, null],
    ['a disabled model is refused', (s) => t.modelChosen(s, 'gpt-5-5'), { modelId: 'claude-fable-5' }, 'The Codex controller is not enabled for this workspace.'],
    ['an unknown effort falls back to "max"', (s) => t.effortChosen(s, 'turbo'), { effort: 'max' }, 'Ultracode effort requires an Ultracode-capable (Anthropic) model.'],
    ['an allowed effort is taken', (s) => t.effortChosen(s, 'ultracode'), { effort: 'ultracode' }, null],
  ])('%s', (_name, change, composer, warning) => {
    const s = after(startState(), change);
    expect(s.composer).toMatchObject(composer);
    expect(s.notice).toEqual(warning === null ? null : { tone: 'warning', title: 'Route denied', detail: warning });
  });
});

describe('review packets', () => {
  const p1 = packet('p1', 'a', 'applied');
  const p2 = packet('p2', 'a');

  it.each<[string, string | null, string | null]>([
    ['a listed selection is kept', 'p1', 'p1'],
    ['a vanished selection falls to the first ready packet', 'gone', 'p2'],
  ])('the selected packet follows the list: %s', (_name, selected, expected) => {
    const s = after(readyState([a], { selectedPacketId: selected }), (x) => t.workspacesLoaded(x, lists([a], [], [p1, p2]), null));
    expect(s.selectedPacketId).toBe(expected);
  });

  it.each<[string, Parameters<typeof t.packetActionFinished>[1], t.LoadResult, string | null, string[]]>([
    ['apply reports after a ready load', 'apply', 'ready', 'Review applied', ['g1']],
    ['apply selected clears the applied choice', 'applySelected', 'ready', 'Selected changes applied', []],
    ['discard reports after a ready load', 'discard', 'ready', 'Review discarded', ['g1']],
    ['a load that fell to the preview reports nothing', 'applySelected', 'preview', null, ['g1']],
  ])('%s', (_name, action, load, title, choice) => {
    const chosen = after(readyState([a], { packets: [p2] }), (x) => t.groupToggled(x, 'p2', 'g1'));
    const s = after(chosen, (x) => t.packetActionFinished(x, action, p2, ['g1'], load));
    expect(s.notice?.title ?? null).toBe(title);
    expect(s.groupChoice.p2).toEqual(choice);
  });

  it('counts the applied sections', () => {
    const s = after(readyState([a]), (x) => t.packetActionFinished(x, 'applySelected', p2, ['g1', 'g2'], 'ready'));
    expect(s.notice?.detail).toBe('2 review sections were applied through the packet gate.');
  });

  // A discard of an applied packet put its files back, so its notice says so.
  it.each([
    ['ready_for_review', 'Workspace state remains at the last safe recovery point.'],
    ['applied', 'Its applied changes were undone: the workspace is back at the recovery point recorded before Apply.'],
    ['partially_applied', 'Its applied changes were undone: the workspace is back at the recovery point recorded before Apply.'],
  ])('a discard of a packet that was %s says what it did', (status, detail) => {
    const s = after(readyState([a]), (x) => t.packetActionFinished(x, 'discard', { ...p2, status }, [], 'ready'));
    expect(s.notice).toEqual({ tone: 'success', title: 'Review discarded', detail });
  });
});

describe('busy markers', () => {
  it.each<[BusyKey, unknown]>([
    ['packet', 'applySelected'],
    ['lifecycle', 'restore'],
    ['quickStart', true],
    ['run', true],
    ['intent', 'whileIdle'],
    ['openIn', true],
  ])('%s is marked and cleared to idle', (key, marker) => {
    const busy = after(startState(), (s) => t.busyMarked(s, key, marker as never));
    expect(busy.busy[key]).toBe(marker);
    expect(after(busy, (s) => t.busyCleared(s, key)).busy).toEqual(idleBusy);
  });
});

describe('routes and history', () => {
  it.each<[string, Change[], string]>([
    ['Back from settings leads to the route before', [(s) => t.navigated(s, 'customize'), (s) => t.settingsOpened(s, 'General'), (s) => t.settingsOpened(s, 'Models'), t.settingsClosed], 'customize'],
    ['a route of "settings" before leads to the workbench', [(s) => ({ ...s, routeBeforeSettings: 'settings' }), (s) => t.navigated(s, 'settings'), t.settingsClosed], 'workbench'],
  ])('%s', (_name, changes, route) => {
    expect(after(startState(), ...changes).route).toBe(route);
  });

  const visited = after(
    readyState([a, b]),
    (s) => t.navigated(s, 'workbench'),
    (s) => t.workspaceSelected(s, 'b'),
    (s) => t.navigated(s, 'customize'),
  );
  const places = (s: PageState) => s.history.entries.map((e) => `${e.route}:${e.workspaceId ?? '-'}`);

  it('records each new place once', () => {
    expect(places(after(visited, (s) => t.composerTextChanged(s, 'typing')))).toEqual(['library:-', 'workbench:a', 'workbench:b', 'customize:b']);
  });

  it('Back restores the place and records nothing; a change then drops the forward entries', () => {
    const back = after(visited, (s) => t.historyStepped(s, -1), (s) => t.historyStepped(s, -1));
    expect(back).toMatchObject({ route: 'workbench', selectedWorkspaceId: 'a', history: { index: 1 } });
    expect(places(back)).toHaveLength(4);
    expect(places(after(back, (s) => t.navigated(s, 'library')))).toEqual(['library:-', 'workbench:a', 'library:a']);
  });

  it.each<[string, Change[], string[], string]>([
    // "← Back" steps back, so Forward reaches Settings again and Back goes past them.
    ['"← Back" steps back to the page settings were opened from', [(s) => t.settingsOpened(s, 'General'), t.settingsClosed], ['library:-', 'workbench:a', 'workbench:b', 'customize:b', 'settings:b'], 'customize'],
    ['and Back then goes past it', [(s) => t.settingsOpened(s, 'General'), t.settingsClosed, (s) => t.historyStepped(s, -1)], ['library:-', 'workbench:a', 'workbench:b', 'customize:b', 'settings:b'], 'workbench'],
    ['Forward leads into Settings again, and "← Back" out to the same page', [(s) => t.settingsOpened(s, 'General'), t.settingsClosed, (s) => t.historyStepped(s, 1), t.settingsClosed], ['library:-', 'workbench:a', 'workbench:b', 'customize:b', 'settings:b'], 'customize'],
  ])('%s', (_name, changes, entries, route) => {
    const s = after(visited, ...changes);
    expect(places(s)).toEqual(entries);
    expect(s.route).toBe(route);
  });

  it('Settings reached by Back return to the page they were opened from', () => {
    const at = (route: Route): HistoryEntry => ({ route, workspaceId: 'b', sessionId: null });
    const later = { ...visited, routeBeforeSettings: 'library' as Route, history: { entries: [at('customize'), at('settings'), at('library')], index: 2 } };
    const back = after(later, (s) => t.historyStepped(s, -1), t.settingsClosed);
    expect(back.route).toBe('customize');
    expect(back.history.index).toBe(0);
  });

  it('Back to a place without a workspace keeps the selection and the forward entries', () => {
    const start = after(visited, (s) => t.historyStepped(s, -1), (s) => t.historyStepped(s, -1), (s) => t.historyStepped(s, -1));
    expect(start).toMatchObject({ route: 'library', selectedWorkspaceId: 'a', history: { index: 0 } });
    expect(after(start, (s) => t.composerTextChanged(s, 'x')).history.entries).toHaveLength(4);
    expect(after(start, (s) => t.historyStepped(s, -1))).toBe(start);
  });
});

describe('the side panes', () => {
  it.each<[string, Partial<PageState>, Change, Partial<PageState>]>([
    ['the toggle collapses a rail that has room', {}, (s) => t.railToggled(s, false), { railCollapsed: true, drawer: null }],
    ['and expands it again', { railCollapsed: true }, (s) => t.railToggled(s, false), { railCollapsed: false, drawer: null }],
    ['a folded rail opens as a drawer and keeps the stored choice', { railCollapsed: true }, (s) => t.railToggled(s, true), { railCollapsed: true, drawer: 'rail' }],
    ['its drawer shuts on the next toggle', { drawer: 'rail' }, (s) => t.railToggled(s, true), { drawer: null }],
    ['the rail’s toggle takes the inspector’s drawer away', { drawer: 'inspector' }, (s) => t.railToggled(s, true), { drawer: 'rail' }],
    ['"Hide inspector" collapses an inspector that has room', {}, (s) => t.inspectorToggled(s, false), { inspectorCollapsed: true, drawer: null }],
    ['a folded inspector opens as a drawer', {}, (s) => t.inspectorToggled(s, true), { inspectorCollapsed: false, drawer: 'inspector' }],
    ['a drawer shuts when the page moves to another view', { drawer: 'rail' }, (s) => t.navigated(s, 'customize'), { drawer: null, route: 'customize' }],
    ['and when another session opens', { drawer: 'inspector' }, (s) => t.sessionSelected(s, 't1'), { drawer: null, activeSessionId: 't1' }],
    ['but stays while the user works in its place', { drawer: 'inspector' }, (s) => t.inspectorTabChosen(s, 'checks'), { drawer: 'inspector', inspectorTab: 'checks' }],
  ])('%s', (_name, start, change, expected) => {
    const s = after({ ...readyState([a, b]), route: 'workbench', selectedWorkspaceId: 'b', runs: lists().runs, ...start }, change);
    expect(s).toMatchObject(expected);
  });
});

describe('the file tree', () => {
  const loaded = { workspaceId: 'a', root: sampleFileTree, truncated: true, loading: false, error: null };

  it.each<[string, Partial<PageState>, Partial<PageState['fileTree']>]>([
    ['off the workbench it is cleared', { route: 'library', fileTree: loaded }, { workspaceId: null, root: null }],
    ['without a workspace it is cleared', { selectedWorkspaceId: null, fileTree: loaded }, { workspaceId: null, root: null }],
    ['in preview it is the sample tree', { runtime: 'preview' }, { workspaceId: 'a', root: sampleFileTree, loading: false }],
    ['while loading, the same workspace\'s tree stays', { runtime: 'loading', fileTree: loaded }, loaded],
    ['while loading, another workspace\'s tree goes', { runtime: 'loading', fileTree: { ...loaded, workspaceId: 'b' } }, { workspaceId: null, root: null }],
    ['when ready it asks for a load', { fileTree: { ...loaded, error: 'old' } }, { workspaceId: 'a', loading: true, error: null }],
  ])('%s', (_name, change, tree) => {
    const s = after(readyState([a, b], { route: 'workbench', ...change }), t.fileTreeRefreshed);
    expect(s.fileTree).toMatchObject(tree);
  });

  it('opening a file twice keeps one tab; an empty path opens none', () => {
    const s = after(readyState([a], { inspectorTab: 'checks' }), (x) => t.fileOpened(x, ' docs\\a.md '), (x) => t.fileOpened(x, 'docs/a.md'), (x) => t.fileOpened(x, '  '));
    expect(s.fileTabs.map((tab) => [tab.id, tab.name, tab.state])).toEqual([['file:docs/a.md', 'a.md', 'loading']]);
    expect(s).toMatchObject({ activeFileTabId: 'file:docs/a.md', inspectorTab: 'all-files' });
  });
});

describe('the update prompt', () => {
  const status = (version: string): UpdateStatusResp => ({
    available: { version, title: 'New', summary: '', changes: [], offlineOnly: true },
    flowStarted: false,
    pendingIntent: null,
  } as unknown as UpdateStatusResp);

  it('a dismissal hides the version shown and a check announcing it again forgets it', () => {
    const dismissed = after(startState({ updateStatus: status('2.0') }), (s) => t.updateDismissed(s, 1000));
    expect(dismissed.dismissals).toEqual({ '2.0': 1000 });
    expect(after(dismissed, (s) => t.checkResultReceived(s, { status: 'available', message: '', version: '2.0' })).dismissals).toEqual({});
  });

  it.each<[string, string, PageState['notice']]>([
    ['upToDate', 'Latest', { tone: 'success', title: "You're up to date!", detail: 'Latest' }],
    ['error', 'Offline', { tone: 'warning', title: 'Check for updates', detail: 'Offline' }],
    ['available', 'x', null],
  ])('a check result "%s" reports as its notice', (result, message, notice) => {
    expect(after(startState(), (s) => t.checkResultReceived(s, { status: result, message })).notice).toEqual(notice);
  });

  // With the live updater nothing has been downloaded when the answer comes, so nothing says started.
  it.each<['pendingIdle' | 'startedOffline', boolean, string, string]>([
    ['pendingIdle', false, 'Update queued', 'It will start after active runs finish.'],
    ['pendingIdle', true, 'Update queued', 'It will start after active runs finish.'],
    ['startedOffline', false, 'Update started', 'Offline validation is ready; signed publication remains gated.'],
    ['startedOffline', true, 'Update downloading', 'tavrins 2.0 is being downloaded; it is installed only once its signature is verified.'],
  ])('an intent answered "%s" (live updater %s) shows "%s" and takes the new status', (outcome, live, title, detail) => {
    const answered = { ...status('2.0'), liveUpdaterEnabled: live };
    const s = after(startState(), (x) => t.intentAnswered(x, { intent: 'now', outcome, status: answered, uiState: 'success' }));
    expect(s.notice).toMatchObject({ title, detail });
    expect(s.updateStatus).toEqual(answered);
  });
});

describe('a download that fails', () => {
  const polled = (installFailure: string | null) => ({ available: null, flowStarted: false, pendingIntent: null, liveUpdaterEnabled: true, installFailure }) as unknown as UpdateStatusResp;
  const downloading = { tone: 'info' as const, title: 'Update downloading', detail: 'd' };
  // The notice that said the download was under way gives way to its failure; other notices stay.
  it.each<[string, PageState['notice'], string | null, string | null, PageState['notice']]>([
    ['a new failure while downloading', downloading, null, '404 Not Found', { tone: 'error', title: 'Update not installed', detail: '404 Not Found' }],
    ['the same failure polled again', downloading, '404 Not Found', '404 Not Found', downloading],
    ['a failure under another notice', { tone: 'success', title: 'Review applied', detail: 'x' }, null, '404 Not Found', { tone: 'success', title: 'Review applied', detail: 'x' }],
    ['no failure', downloading, null, null, downloading],
  ])('%s', (_name, notice, before, now, expected) => {
    const s = after(startState({ notice, updateStatus: polled(before) }), (x) => t.updateStatusChanged(x, polled(now)));
    expect(s.notice).toEqual(expected);
  });
});

describe('the account probe', () => {
  const probe = (change: Partial<HarnessAuthStatusResp>) => ({ accountName: null, accountLabel: null, accountAvatar: null, ...change }) as HarnessAuthStatusResp;

  it.each<[string, Partial<HarnessAuthStatusResp>, PageState['account']]>([
    ['the name wins', { accountName: 'Quenna', accountLabel: 'q@example.org' }, { label: 'Quenna', email: 'q@example.org', avatar: null }],
    ['a label without an at sign is no e-mail', { accountLabel: 'Team plan', accountAvatar: 'data:,' }, { label: 'Team plan', email: null, avatar: 'data:,' }],
    ['neither keeps the label shown', {}, { label: 'Local account', email: null, avatar: null }],
  ])('%s', (_name, change, account) => {
    expect(after(startState(), (s) => t.accountProbed(s, probe(change))).account).toEqual(account);
  });
});
