import { useEffect, useRef, useState } from 'react';
import { nextAnnouncement, noticeAnnouncement, runAnnouncements } from '../logic/announce';
import { usePageState } from '../page/context';

/**
 * The page's one polite live region. It stands outside the part that a
 * modal makes inert, so what happens behind a dialog is still read, and it
 * is on the page from the first render, since a region inserted with its
 * text is not read out by many screen readers.
 */
export function LiveRegion() {
  const state = usePageState('notice', 'runs', 'runtime');
  const [said, setSaid] = useState('');
  const seen = useRef({ notice: state.notice, runs: state.runs.list, ready: state.runtime === 'ready' });
  useEffect(() => {
    const before = seen.current;
    seen.current = { notice: state.notice, runs: state.runs.list, ready: state.runtime === 'ready' };
    const news = runAnnouncements(before.runs, state.runs.list, before.ready);
    const notice = state.notice === before.notice ? null : noticeAnnouncement(state.notice);
    if (notice !== null) news.push(notice);
    if (news.length > 0) setSaid((previous) => nextAnnouncement(previous, news.join(' ')));
  }, [state.notice, state.runs.list, state.runtime]);
  return (
    <div className="sr-only" role="status" aria-live="polite" data-testid="live-region">
      {said}
    </div>
  );
}
