import { describe, expect, it } from 'vitest';
import type { HarnessAuthStatusResp, UpdateStatusResp } from '../api';
import { readyState, run, startState, ws } from './fixtures';
import type { StateChange } from './fixtures';
import { sessionSelected } from './acrossSlices';
import * as t from './reducer';
import { apply } from './settle';
import { idleBusy } from './state';
import type { BusyKey, PageState } from './state';

type Change = (s: PageState) => PageState;

/** The state after these transitions, each settled as the store settles it. */
const after = (s: PageState, ...changes: Change[]): PageState => changes.reduce(apply, s);

const a = ws('a');
const b = ws('b');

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

describe('the side panes', () => {
  it.each<[string, StateChange, Change, StateChange]>([
    ['the toggle collapses a rail the window has space for', {}, (s) => t.railToggled(s, false), { railCollapsed: true, drawer: null }],
    ['and expands it again', { railCollapsed: true }, (s) => t.railToggled(s, false), { railCollapsed: false, drawer: null }],
    ['a folded rail opens as a drawer and keeps the stored choice', { railCollapsed: true }, (s) => t.railToggled(s, true), { railCollapsed: true, drawer: 'rail' }],
    ['its drawer shuts on the next toggle', { drawer: 'rail' }, (s) => t.railToggled(s, true), { drawer: null }],
    ['the rail’s toggle takes the inspector’s drawer away', { drawer: 'inspector' }, (s) => t.railToggled(s, true), { drawer: 'rail' }],
    ['"Hide inspector" collapses an inspector the window has space for', {}, (s) => t.inspectorToggled(s, false), { inspectorCollapsed: true, drawer: null }],
    ['a folded inspector opens as a drawer', {}, (s) => t.inspectorToggled(s, true), { inspectorCollapsed: false, drawer: 'inspector' }],
    ['a drawer shuts when the page moves to another view', { drawer: 'rail' }, (s) => t.navigated(s, 'customize'), { drawer: null, route: 'customize' }],
    ['and when another session opens', { drawer: 'inspector' }, (s) => sessionSelected(s, 't1'), { drawer: null, runs: { activeSessionId: 't1' } }],
    ['but stays while the user works in its place', { drawer: 'inspector' }, (s) => t.inspectorTabChosen(s, 'checks'), { drawer: 'inspector', inspectorTab: 'checks' }],
  ])('%s', (_name, start, change, expected) => {
    const s = after(readyState([a, b], { route: 'workbench', workspaces: { selectedId: 'b' }, runs: { list: [run('r1', 'b', 't1', 10), run('r2', 'b', 't2', 20)] }, ...start }), change);
    expect(s).toMatchObject(expected);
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
