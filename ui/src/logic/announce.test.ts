import { describe, expect, it } from 'vitest';
import { NOTHING_HEARD, liveNews, noticeAnnouncement, runNews } from './announce';
import type { AnnouncedRun, Heard, SaidOfRuns } from './announce';
import type { Notice } from './runtime';

const run = (runId: string, active: boolean, state = active ? 'inProgress' : 'completed'): AnnouncedRun => ({ runId, title: `Task ${runId}`, state, active });

/** One listing of runs, and whether the page was ready when it came. */
type Listing = [runs: AnnouncedRun[], wasReady: boolean];

/** Every sentence said over the listings, in order. */
function saidOver(listings: Listing[]): string[] {
  let said: SaidOfRuns = new Set();
  const sentences: string[] = [];
  for (const [runs, wasReady] of listings) {
    const news = runNews(said, runs, wasReady);
    said = news.said;
    sentences.push(...news.sentences);
  }
  return sentences;
}

describe('what the live region says of runs', () => {
  it.each<[string, Listing[], string[]]>([
    ['a new active run has started', [[[run('r1', true)], true]], ['Run started: Task r1']],
    ['a run that stops being active has finished', [[[run('r1', true)], true], [[run('r1', false)], true]], ['Run started: Task r1', 'Run finished: Task r1']],
    ['a failed run says so', [[[run('r1', true)], true], [[run('r1', false, 'failed')], true]], ['Run started: Task r1', 'Run failed: Task r1']],
    ['a run that was stopped says so', [[[run('r1', true)], true], [[run('r1', false, 'interrupted')], true]], ['Run started: Task r1', 'Run stopped: Task r1']],
    ['a run that ended without changes has finished', [[[run('r1', true)], true], [[run('r1', false, 'noChanges')], true]], ['Run started: Task r1', 'Run finished: Task r1']],
    ['an unchanged run is not news', [[[run('r1', true)], true], [[run('r1', true)], true]], ['Run started: Task r1']],
    ['a run first seen ended has started and ended', [[[run('r1', false)], true]], ['Run started: Task r1', 'Run finished: Task r1']],
    ['a run that leaves the list is not news', [[[run('r1', true)], true], [[], true]], ['Run started: Task r1']],
    [
      'several runs are each told, in list order',
      [[[run('r1', true)], true], [[run('r1', false), run('r2', true)], true]],
      ['Run started: Task r1', 'Run finished: Task r1', 'Run started: Task r2'],
    ],
    ['a listing that came while the page was loading sets what is known', [[[run('r1', true), run('r2', false)], false], [[run('r1', true), run('r2', false)], true]], []],
    ['a run known active from a load is still said when it ends', [[[run('r1', true)], false], [[run('r1', false)], true]], ['Run finished: Task r1']],
    [
      'a late listing that shows an ended run active again says nothing twice',
      [[[run('r1', true)], true], [[run('r1', false)], true], [[run('r1', true)], true], [[run('r1', false)], true]],
      ['Run started: Task r1', 'Run finished: Task r1'],
    ],
  ])('%s', (_name, listings, said) => {
    expect(saidOver(listings)).toEqual(said);
  });

  it('keeps the same record of what was said when a listing tells nothing new', () => {
    const first = runNews(new Set(), [run('r1', true)], true);
    expect(runNews(first.said, [run('r1', true)], true).said).toBe(first.said);
  });
});

describe('what the live regions say of a notice', () => {
  it.each([
    ['a success reads its title and its detail', { tone: 'success', title: 'Review applied', detail: 'A state was recorded.' }, 'Review applied. A state was recorded.', false],
    ['a title that ends a sentence takes no second stop', { tone: 'success', title: "You're up to date!", detail: 'Version 2.' }, "You're up to date! Version 2.", false],
    ['a notice without a detail reads its title', { tone: 'info', title: 'Log out', detail: ' ' }, 'Log out', false],
    ['a warning is read politely', { tone: 'warning', title: 'Prompt needed', detail: 'Describe it.' }, 'Prompt needed. Describe it.', false],
    ['an error is urgent', { tone: 'error', title: 'Run not stopped', detail: 'conflict' }, 'Run not stopped. conflict', true],
  ] as const)('%s', (_name, notice, text, urgent) => {
    expect(noticeAnnouncement(notice)).toEqual({ text, urgent });
  });

  it('has nothing to say without a notice, nor of one whose words the focused field reads', () => {
    expect(noticeAnnouncement(null)).toBeNull();
    expect(noticeAnnouncement({ tone: 'error', title: 'Workspace not created', detail: 'conflict', saidByFocus: true })).toBeNull();
  });
});

/** One change of the page: its notice (the same object where it stayed) and its runs (likewise). */
type Change = [notice: Notice | null, runs: AnnouncedRun[]];

/** What each region took over the changes: the polite sentences, and the assertive region's text after each change. */
function regionsOver(changes: Change[]): { polite: string[]; alerts: Array<string | null> } {
  // A page that was ready before the first change, so that each run it lists is news.
  let heard: Heard = { ...NOTHING_HEARD, ready: true };
  let alert: string | null = null;
  const polite: string[] = [];
  const alerts: Array<string | null> = [];
  for (const [notice, runs] of changes) {
    const news = liveNews(heard, notice, runs, true);
    heard = news.heard;
    polite.push(...news.polite);
    if (news.alert !== undefined) alert = news.alert;
    alerts.push(alert);
  }
  return { polite, alerts };
}

const active = [run('r1', true)];
const stopped = [run('r1', false, 'interrupted')];
const stoppedNotice: Notice = { tone: 'success', title: 'Run stopped', detail: '"Task r1" was stopped.', endOfRun: 'r1' };
const doneNotice: Notice = { tone: 'info', title: 'Run already finished', detail: '"Task r1" had finished before it could be stopped.', endOfRun: 'r1' };
const refused: Notice = { tone: 'error', title: 'Workspace not created', detail: 'conflict', saidByFocus: true };
const runFailed: Notice = { tone: 'error', title: 'Run not started', detail: 'conflict' };
const lost: Notice = { tone: 'error', title: 'Local runtime restarted', detail: 'Open the new address.' };

describe('what the live regions say as the page changes', () => {
  it.each<[string, Change[], string[], Array<string | null>]>([
    [
      'a stop\'s answer with the stopped run says the stop once',
      [[null, active], [stoppedNotice, stopped]],
      ['Run started: Task r1', 'Run stopped. "Task r1" was stopped.'],
      [null, null],
    ],
    [
      'a listing that said the stop first leaves the notice unsaid',
      [[null, active], [null, stopped], [stoppedNotice, stopped]],
      ['Run started: Task r1', 'Run stopped: Task r1'],
      [null, null, null],
    ],
    [
      'a stop that found the run done says that once, and its later listing nothing',
      [[null, active], [doneNotice, active], [doneNotice, [run('r1', false)]]],
      ['Run started: Task r1', 'Run already finished. "Task r1" had finished before it could be stopped.'],
      [null, null, null],
    ],
    [
      'a refusal stands in the assertive region until a later notice replaces it',
      [[runFailed, []], [runFailed, []], [{ tone: 'success', title: 'Workspace created', detail: '' }, []]],
      ['Workspace created'],
      ['Run not started. conflict', 'Run not started. conflict', null],
    ],
    [
      'a refusal the focused field reads is in no region, and empties the assertive one',
      [[runFailed, []], [refused, []]],
      [],
      ['Run not started. conflict', null],
    ],
    ['a dismissed refusal leaves the assertive region', [[lost, []], [null, []]], [], ['Local runtime restarted. Open the new address.', null]],
  ])('%s', (_name, changes, polite, alerts) => {
    expect(regionsOver(changes)).toEqual({ polite, alerts });
  });
});
