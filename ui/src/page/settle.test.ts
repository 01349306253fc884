import { describe, expect, it } from 'vitest';
import { lifecycleNotice } from '../logic/lifecycle';
import { lostNotice } from '../logic/runtime';
import { packet, readyState, run, ws } from './fixtures';
import { quickStartCreated, workspaceSelected } from './acrossSlices';
import { packetsListed } from './packets';
import { dialogClosed, entityTabChosen, inspectorTabChosen, navigated, noticeShown, restoreAsked, settingsOpened, workbenchOpened } from './reducer';
import { runsListed } from './runs';
import { apply } from './settle';
import { inSlice } from './state';
import type { PageState } from './state';

type Change = (s: PageState) => PageState;

const after = (s: PageState, ...changes: Change[]): PageState => changes.reduce(apply, s);

const [a, b] = [ws('a'), ws('b')];
const restored = lifecycleNotice('restore');
// The workbench of matter a at its overview, where a's restore was told.
const told = after(readyState([a, b]), (s) => workbenchOpened(s, 'overview'), (s) => noticeShown(s, restored));

// A notice belongs to the matter and the screen it was said on.
describe('a notice and its screen', () => {
  it.each<[string, Change]>([
    ['another matter chosen', (s) => workspaceSelected(s, 'b')],
    ["the matter's changes opened", (s) => inspectorTabChosen(s, 'changes')],
    ['another tab of the matter', (s) => entityTabChosen(s, 'review')],
    ['the library', (s) => navigated(s, 'library')],
    ['Settings', (s) => settingsOpened(s, 'General')],
    ['a dialog opened over it', (s) => restoreAsked(s, a)],
  ])('goes when the page moves on: %s', (_, move) => {
    expect(after(told, move).notice).toBeNull();
  });

  it.each<[string, Change]>([
    ['a listing of runs', (s) => inSlice('runs', (r) => runsListed(r, [run('r1', 'a', 't1', 10)]))(s)],
    ['a listing of packets', (s) => inSlice('packets', (p) => packetsListed(p, [packet('p1', 'a')]))(s)],
    ["the inspector's checks beside the same centre", (s) => inspectorTabChosen(s, 'checks')],
  ])('stays while the screen stays: %s', (_, change) => {
    expect(after(told, change).notice).toBe(restored);
  });

  it('comes with the screen a move brings, and goes when that is left', () => {
    const created = after(readyState([a]), (s) => quickStartCreated(s, b));
    expect(created.notice?.title).toBe('Workspace created');
    expect(after(created, (s) => entityTabChosen(s, 'vault')).notice).toBeNull();
  });

  it('said in a dialog, goes with the dialog', () => {
    const refused = after(told, (s) => restoreAsked(s, a), (s) => noticeShown(s, { tone: 'error', title: 'Could not restore workspace', detail: 'conflict' }));
    expect(refused.notice?.title).toBe('Could not restore workspace');
    expect(after(refused, (s) => dialogClosed(s, 'restore')).notice).toBeNull();
  });

  it('of the whole page, stays wherever the person goes', () => {
    const lost = after(told, (s) => noticeShown(s, lostNotice('stopped')));
    expect(after(lost, (s) => workspaceSelected(s, 'b'), (s) => navigated(s, 'library')).notice).toEqual(lostNotice('stopped'));
  });
});
