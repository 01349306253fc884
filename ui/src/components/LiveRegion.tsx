import { useEffect, useRef, useState } from 'react';
import { POLITE_KEPT, noticeAnnouncement, runNews } from '../logic/announce';
import type { SaidOfRuns } from '../logic/announce';
import { usePageState } from '../page/context';

interface Said {
  readonly id: number;
  readonly text: string;
}

/**
 * The page's two live regions: a polite one for what happens (runs, notices)
 * and an assertive one for refusals. They stand outside the part that a
 * modal makes inert, so what happens behind a dialog is still read, and they
 * are on the page from the first render, since a region inserted with its
 * text is not read out by many screen readers.
 *
 * Each sentence is a node of its own, added once: the polite region only
 * adds (its older sentences leave without being read), so a sentence is
 * never replaced before it is heard, and a render that changes nothing
 * adds nothing. The assertive region holds the last refusal alone.
 */
export function LiveRegion() {
  const state = usePageState('notice', 'runs', 'runtime');
  const [polite, setPolite] = useState<readonly Said[]>([]);
  const [urgent, setUrgent] = useState<Said | null>(null);
  const nextId = useRef(0);
  const seen = useRef<{ notice: typeof state.notice; runs: typeof state.runs.list; ready: boolean; said: SaidOfRuns } | null>(null);
  useEffect(() => {
    const before = seen.current ?? { notice: null, runs: [], ready: false, said: new Set<string>() };
    const news = before.runs === state.runs.list ? { sentences: [], said: before.said } : runNews(before.said, state.runs.list, before.ready);
    seen.current = { notice: state.notice, runs: state.runs.list, ready: state.runtime === 'ready', said: news.said };
    const notice = state.notice === before.notice ? null : noticeAnnouncement(state.notice);
    const politeNews = [...news.sentences];
    if (notice !== null && !notice.urgent) politeNews.push(notice.text);
    if (politeNews.length > 0) {
      const added = politeNews.map((text) => ({ id: (nextId.current += 1), text }));
      setPolite((kept) => [...kept, ...added].slice(-POLITE_KEPT));
    }
    if (notice !== null && notice.urgent) setUrgent({ id: (nextId.current += 1), text: notice.text });
  }, [state.notice, state.runs.list, state.runtime]);
  return (
    <>
      <div className="sr-only" role="status" aria-live="polite" aria-atomic="false" aria-relevant="additions" data-testid="live-region">
        {polite.map((s) => (
          <p key={s.id}>{s.text}</p>
        ))}
      </div>
      <div className="sr-only" role="alert" aria-live="assertive" data-testid="live-alert">
        {urgent !== null && <p key={urgent.id}>{urgent.text}</p>}
      </div>
    </>
  );
}
