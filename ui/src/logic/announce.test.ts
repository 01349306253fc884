import { describe, expect, it } from 'vitest';
import { nextAnnouncement, noticeAnnouncement, runAnnouncements } from './announce';
import type { AnnouncedRun } from './announce';

const run = (runId: string, active: boolean, state = active ? 'inProgress' : 'completed'): AnnouncedRun => ({ runId, title: `Task ${runId}`, state, active });

describe('what the live region says of runs', () => {
  it.each<[string, AnnouncedRun[], AnnouncedRun[], boolean, string[]]>([
    ['a new active run has started', [], [run('r1', true)], true, ['Run started: Task r1']],
    ['a run that turns active has started', [run('r1', false, 'created')], [run('r1', true)], true, ['Run started: Task r1']],
    ['a run that stops being active has finished', [run('r1', true)], [run('r1', false)], true, ['Run finished: Task r1']],
    ['a failed run says so', [run('r1', true)], [run('r1', false, 'failed')], true, ['Run failed: Task r1']],
    ['a run that was stopped says so', [run('r1', true)], [run('r1', false, 'interrupted')], true, ['Run stopped: Task r1']],
    ['a run that ended without changes has finished', [run('r1', true)], [run('r1', false, 'noChanges')], true, ['Run finished: Task r1']],
    ['an unchanged run is not news', [run('r1', true)], [run('r1', true)], true, []],
    ['a run listed already finished is not news', [], [run('r1', false)], true, []],
    ['a run that leaves the list is not news', [run('r1', true)], [], true, []],
    ['several runs are each told, in list order', [run('r1', true)], [run('r1', false), run('r2', true)], true, ['Run finished: Task r1', 'Run started: Task r2']],
    ['a listing that came while the page was loading sets what is known', [], [run('r1', true)], false, []],
  ])('%s', (_name, before, after, wasReady, said) => {
    expect(runAnnouncements(before, after, wasReady)).toEqual(said);
  });
});

describe('what the live region says of a notice', () => {
  it.each([
    ['a success reads its title and its detail', { tone: 'success', title: 'Review applied', detail: 'A state was recorded.' }, 'Review applied. A state was recorded.'],
    ['a title that ends a sentence takes no second stop', { tone: 'success', title: "You're up to date!", detail: 'Version 2.' }, "You're up to date! Version 2."],
    ['a notice without a detail reads its title', { tone: 'info', title: 'Log out', detail: ' ' }, 'Log out'],
    ['a warning is read too', { tone: 'warning', title: 'Prompt needed', detail: 'Describe it.' }, 'Prompt needed. Describe it.'],
    ['an error is left to its alert', { tone: 'error', title: 'Run not stopped', detail: 'conflict' }, null],
  ] as const)('%s', (_name, notice, said) => {
    expect(noticeAnnouncement(notice)).toBe(said);
  });

  it('has nothing to say without a notice', () => {
    expect(noticeAnnouncement(null)).toBeNull();
  });
});

describe('the live region’s next text', () => {
  it.each([
    ['new words replace the old', 'Run started: A', 'Run finished: A', 'Run finished: A'],
    ['the same words again differ by a trailing no-break space', 'Log out', 'Log out', 'Log out\u00a0'],
    ['a third time they are plain again', 'Log out\u00a0', 'Log out', 'Log out'],
  ])('%s', (_name, previous, said, next) => {
    expect(nextAnnouncement(previous, said)).toBe(next);
  });
});
