/**
 * "stopped" and "restarted" follow a program that had answered this page:
 * none answers any more, or one answers that was started again and refuses
 * the page's old token. In both the page keeps what it showed.
 */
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
   * The focus goes to a field described by the detail, which a screen reader
   * reads there: the announcement says only the title, so the detail is
   * heard once.
   */
  detailSaidByFocus?: boolean;
}

export type NoticeOptions = Pick<Notice, 'detailSaidByFocus'>;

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

/** What the page says when the program behind it is lost; the matters shown stay as they were. */
export function lostNotice(state: LostState): Notice {
  if (state === 'stopped') {
    return {
      tone: 'error',
      title: 'Local runtime stopped',
      detail:
        'tavrins has stopped, so nothing done here reaches your matters. Start tavrins again; this page finds it when it is back. The matters shown are as last loaded.',
    };
  }
  return {
    tone: 'error',
    title: 'Local runtime restarted',
    detail:
      'tavrins was started again and no longer accepts this page. Open the new address it gave at its start (it prints it, and keeps it in the file serve-address of its data folder); this page takes it without losing what is shown.',
  };
}
