import { useEffect, useRef, useState } from 'react';
import { NOTHING_HEARD, POLITE_KEPT, liveNews } from '../logic/announce';
import type { Heard } from '../logic/announce';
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
 * adds nothing. The assertive region holds the standing refusal alone, and
 * is emptied once its notice is gone.
 */
export function LiveRegion() {
  const state = usePageState('notice', 'runs', 'runtime');
  const [polite, setPolite] = useState<readonly Said[]>([]);
  const [urgent, setUrgent] = useState<Said | null>(null);
  const nextId = useRef(0);
  const heard = useRef<Heard>(NOTHING_HEARD);
  useEffect(() => {
    const news = liveNews(heard.current, state.notice, state.runs.list, state.runtime === 'ready');
    heard.current = news.heard;
    if (news.polite.length > 0) {
      const added = news.polite.map((text) => ({ id: (nextId.current += 1), text }));
      setPolite((kept) => [...kept, ...added].slice(-POLITE_KEPT));
    }
    if (news.alert !== undefined) setUrgent(news.alert === null ? null : { id: (nextId.current += 1), text: news.alert });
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
