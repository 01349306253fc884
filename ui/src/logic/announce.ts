// What the page's live regions say. A screen reader reads a live region only
// when its text changes after it is already on the page, so the regions
// stand from the first render and take these sentences as things happen: a
// run starting, ending or failing, and each notice. A refusal (an error) goes
// to the assertive region, everything else to the polite one, and each thing
// that happens is said once, however often a listing or a render repeats it.
// The assertive region holds a refusal only while its notice stands: once
// the notice is replaced or dismissed, what it said no longer holds.
import type { Notice } from './runtime';

/** The fields of a run that tell what happened to it. */
export interface AnnouncedRun {
  readonly runId: string;
  readonly title: string;
  readonly state: string;
  readonly active: boolean;
}

/** What has been said of the runs: each one's start and end, by run id. */
export type SaidOfRuns = ReadonlySet<string>;

const startKey = (runId: string) => `${runId} started`;
const endKey = (runId: string) => `${runId} ended`;

/**
 * The sentences for what the runs of one listing tell, and what has been
 * said with them. A listing that did not come while the page was ready (the
 * first load, a reload after an action) only marks what is known: the runs
 * it brings were not started here and now, and announcing them would report
 * old news; an active one's end is still said when it comes. A run first
 * seen already ended has both started and ended since the last listing. A
 * listing that arrives late (older than one already applied) says nothing
 * again: each start and each end is said once.
 */
export function runNews(said: SaidOfRuns, runs: readonly AnnouncedRun[], wasReady: boolean): { sentences: string[]; said: SaidOfRuns } {
  const next = new Set(said);
  const sentences: string[] = [];
  for (const run of runs) {
    const [start, end] = [startKey(run.runId), endKey(run.runId)];
    if (!wasReady) {
      next.add(start);
      if (!run.active) next.add(end);
      continue;
    }
    if (!next.has(start)) {
      next.add(start);
      sentences.push(`Run started: ${run.title}`);
    }
    if (!run.active && !next.has(end)) {
      next.add(end);
      sentences.push(`${endWord(run.state)}: ${run.title}`);
    }
  }
  return { sentences, said: next.size === said.size ? said : next };
}

/** How a run that is no longer active ended, by its state. */
function endWord(state: string): string {
  if (state === 'failed') return 'Run failed';
  if (state === 'interrupted') return 'Run stopped';
  return 'Run finished';
}

/** One sentence for a live region; `urgent` ones go to the assertive region. */
export interface Announcement {
  readonly text: string;
  readonly urgent: boolean;
}

/** A notice's title and detail as one sentence, as it is said: "Workspace not created. conflict". */
export function noticeSentence(title: string, detail: string): string {
  const [t, d] = [title.trim(), detail.trim()];
  if (d === '') return t;
  return /[.!?…]$/.test(t) ? `${t} ${d}` : `${t}. ${d}`;
}

/**
 * The sentence for a notice, its title and its detail; none where the
 * focus goes to a field that reads the notice's words. An error is urgent.
 */
export function noticeAnnouncement(notice: Notice | null): Announcement | null {
  if (notice === null || notice.saidByFocus === true) return null;
  return { text: noticeSentence(notice.title, notice.detail), urgent: notice.tone === 'error' };
}

/** The polite region keeps this many of its last sentences; older ones leave it unread. */
export const POLITE_KEPT = 3;

/** What the live regions were last handed: of which notice and listing, and what of the runs has been said. */
export interface Heard {
  readonly notice: Notice | null;
  readonly runs: readonly AnnouncedRun[];
  readonly ready: boolean;
  readonly said: SaidOfRuns;
}

export const NOTHING_HEARD: Heard = { notice: null, runs: [], ready: false, said: new Set() };

/** What the live regions take from one change of the page. */
export interface LiveNews {
  /** Sentences to add to the polite region. */
  readonly polite: readonly string[];
  /** The assertive region's sentence from now on: a refusal's, null to empty it, undefined to leave it as it is. */
  readonly alert: string | null | undefined;
  readonly heard: Heard;
}

/**
 * What the live regions say when the page's notice or its runs change. A
 * notice that tells how a run ended (a stop's answer) says that end, so the
 * run's listing does not say it again; where the listing said it first, the
 * notice adds nothing to be read.
 */
export function liveNews(before: Heard, notice: Notice | null, runs: readonly AnnouncedRun[], ready: boolean): LiveNews {
  const noticeChanged = notice !== before.notice;
  let told = noticeChanged ? noticeAnnouncement(notice) : null;
  let said = before.said;
  const ended = noticeChanged ? notice?.endOfRun : undefined;
  if (ended !== undefined) {
    if (said.has(endKey(ended))) told = null;
    else said = new Set([...said, startKey(ended), endKey(ended)]);
  }
  const news = before.runs === runs ? { sentences: [], said } : runNews(said, runs, before.ready);
  const polite = told !== null && !told.urgent ? [...news.sentences, told.text] : news.sentences;
  let alert: string | null | undefined;
  if (noticeChanged) alert = told?.urgent === true ? told.text : null;
  return { polite, alert, heard: { notice, runs, ready, said: news.said } };
}
