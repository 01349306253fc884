export type RuntimeState = 'loading' | 'ready' | 'preview';

export type NoticeTone = 'info' | 'success' | 'warning' | 'error';

export interface Notice {
  tone: NoticeTone;
  title: string;
  detail: string;
}

/** The rail footer's pill. */
export function railRuntimeLabel(state: string): string {
  switch (state) {
    case 'ready':
      return 'Local runtime ready';
    case 'loading':
      return 'Checking runtime';
    case 'preview':
      return 'Preview data';
    default:
      return 'Needs attention';
  }
}

/** The library header's pill. */
export function libraryRuntimeLabel(state: string): string {
  return state === 'ready' || state === 'loading' || state === 'preview'
    ? railRuntimeLabel(state)
    : 'Runtime needs attention';
}
