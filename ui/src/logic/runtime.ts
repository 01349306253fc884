/**
 * "stopped" and "restarted" follow a program that had answered this page:
 * none answers any more, or one answers that was started again and refuses
 * the page's old token. In both the page keeps what it showed.
 */
import { dataFolderNames } from '../bindings';

export type RuntimeState = 'loading' | 'ready' | 'preview' | 'stopped' | 'restarted';

/** The states in which the program that gave the shown data is out of reach. */
export type LostState = Extract<RuntimeState, 'stopped' | 'restarted'>;

export function isLost(state: RuntimeState): state is LostState {
  return state === 'stopped' || state === 'restarted';
}

export type NoticeTone = 'info' | 'success' | 'warning' | 'error';

export interface Notice {
  tone: NoticeTone;
  title: string;
  detail: string;
  /**
   * The focus goes to a field described by the notice's words, which a
   * screen reader reads there: the live regions say nothing of it, so the
   * refusal is heard once, and as one sentence.
   */
  saidByFocus?: boolean;
  /** The id of the run whose end the notice tells (a stop's answer), so that the end is said once. */
  endOfRun?: string;
  /**
   * The notice tells of the page as a whole (the program behind it is lost,
   * or only sample data is shown), so it stands wherever the person goes.
   * Any other notice belongs to the screen it was said on (see ../page/settle).
   */
  ofThePage?: boolean;
}

export type NoticeOptions = Pick<Notice, 'saidByFocus'>;

/** The rail footer's pill. */
export function railRuntimeLabel(state: string): string {
  switch (state) {
    case 'ready':
      return 'Local runtime ready';
    case 'loading':
      return 'Checking runtime';
    case 'preview':
      return 'Preview data';
    case 'stopped':
      return 'Local runtime stopped';
    case 'restarted':
      return 'Local runtime restarted';
    default:
      return 'Needs attention';
  }
}

/** The library header's pill. */
export function libraryRuntimeLabel(state: string): string {
  return state === 'ready' || state === 'loading' || state === 'preview' || state === 'stopped' || state === 'restarted'
    ? railRuntimeLabel(state)
    : 'Runtime needs attention';
}

/** The line tavrins prints when it starts serving, up to where each start's address differs. */
export const SERVING_LINE_START = 'tavrins: serving http://127.0.0.1:';

/**
 * What the page says when the program behind it is lost; the matters shown
 * stay as they were. A stopped program that has not answered here for a
 * while (`notFoundHere`) may serve at another address: a start on another
 * port is another origin, which this page cannot reach, so it says where the
 * new address is to be found.
 */
export function lostNotice(state: LostState, notFoundHere = false): Notice {
  if (state === 'stopped' && notFoundHere) {
    return {
      ofThePage: true,
      tone: 'error',
      title: 'Local runtime not found here',
      detail: `tavrins does not answer at this page's address. Started again on another port, it serves at another address: open the one on the line it printed at its start ("${SERVING_LINE_START}…"), also kept in the file ${dataFolderNames.serveAddress} of its data folder; the page opened from it works. This page goes on looking here.`,
    };
  }
  if (state === 'stopped') {
    return {
      ofThePage: true,
      tone: 'error',
      title: 'Local runtime stopped',
      detail:
        'tavrins has stopped, so nothing done here reaches your matters. Start tavrins again; this page finds it when it is back. The matters shown are as last loaded.',
    };
  }
  return {
    ofThePage: true,
    tone: 'error',
    title: 'Local runtime restarted',
    detail: `tavrins was started again and no longer accepts this page. Open the new address it gave at its start (it prints it, and keeps it in the file ${dataFolderNames.serveAddress} of its data folder); this page takes it without losing what is shown.`,
  };
}
