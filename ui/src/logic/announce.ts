// What the page's one polite live region says. A screen reader reads a live
// region only when its text changes after it is already on the page, so the
// region stands from the first render and takes these sentences as things
// happen: a run starting, ending or failing, and each notice that is not a
// refusal (those are alerts of their own and would be read twice).
import type { Notice } from './runtime';

/** The fields of a run that tell what happened to it. */
export interface AnnouncedRun {
  readonly runId: string;
  readonly title: string;
  readonly state: string;
  readonly active: boolean;
}

/**
 * The sentences for the runs that started or ended between two listings.
 * A listing that did not come while the page was ready (the first load, a
 * reload after an action) only sets what is known: the runs it brings were
 * not started here and now, and announcing them would report old news.
 */
export function runAnnouncements(before: readonly AnnouncedRun[], after: readonly AnnouncedRun[], wasReady: boolean): string[] {
  if (!wasReady) return [];
  const earlier = new Map(before.map((r) => [r.runId, r]));
  const said: string[] = [];
  for (const run of after) {
    const was = earlier.get(run.runId);
    if (run.active && was?.active !== true) said.push(`Run started: ${run.title}`);
    else if (!run.active && was?.active === true) said.push(`${endWord(run.state)}: ${run.title}`);
  }
  return said;
}

/** How a run that is no longer active ended, by its state. */
function endWord(state: string): string {
  if (state === 'failed') return 'Run failed';
  if (state === 'interrupted') return 'Run stopped';
  return 'Run finished';
}

/** The sentence for a notice; null for an error, which its own alert reads. */
export function noticeAnnouncement(notice: Notice | null): string | null {
  if (notice === null || notice.tone === 'error') return null;
  const title = notice.title.trim();
  const detail = notice.detail.trim();
  if (detail === '') return title;
  return /[.!?…]$/.test(title) ? `${title} ${detail}` : `${title}. ${detail}`;
}

/**
 * The region's next text. The same words twice would change nothing and
 * be read once, so a repeat is told apart by a trailing no-break space.
 */
export function nextAnnouncement(previous: string, said: string): string {
  return previous === said ? `${said}\u00a0` : said;
}
