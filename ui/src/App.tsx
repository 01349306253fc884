import { useEffect, useState } from 'react';
import { call } from './bridge/result';
import { errorText } from './errorText';
import type { BoundaryView, SessionBoundary } from './sessionBoundary';

function BoundaryDetails({ boundary }: { boundary: SessionBoundary }) {
  return (
    <dl className="facts">
      <dt>Local principal</dt>
      <dd>{boundary.localActivePrincipal?.displayLabel ?? '—'}</dd>
      <dt>Runtime</dt>
      <dd>{boundary.runtimeReadiness}</dd>
      <dt>Product session</dt>
      <dd>{boundary.productSession.state}</dd>
    </dl>
  );
}

export function App() {
  const [view, setView] = useState<BoundaryView>({ phase: 'loading' });

  useEffect(() => {
    let live = true;
    call<SessionBoundary>('auth_session_boundary')
      .then((result) => {
        if (!live) return;
        setView(
          result.status === 'ok'
            ? { phase: 'ready', boundary: result.data }
            : { phase: 'failed', text: errorText(result.error) },
        );
      })
      .catch((error: unknown) => {
        if (live) setView({ phase: 'failed', text: errorText(error) });
      });
    return () => {
      live = false;
    };
  }, []);

  return (
    <main className="app">
      <h1>tavrins</h1>
      <section className="boundary" data-testid="session-boundary" aria-live="polite">
        {view.phase === 'loading' && <p className="muted">Loading session…</p>}
        {view.phase === 'failed' && (
          <p className="error" role="alert">
            {view.text}
          </p>
        )}
        {view.phase === 'ready' && <BoundaryDetails boundary={view.boundary} />}
      </section>
    </main>
  );
}
