import { useState } from 'react';
import type { UpdateAvailableDto } from '../api';
import { failureLine, promptButtons } from '../logic/updatePrompt';
import { usePage, usePageState } from '../page/context';
import { InlineError } from './InlineError';
import { SCROLLS_WITH_ITS_CONTROLS } from './scrollStops';

export function UpdatePrompt({ update }: { update: UpdateAvailableDto }) {
  const { update: flow } = usePage();
  const state = usePageState('busy', 'updateStatus');
  const [details, setDetails] = useState(false);
  if (state.updateStatus === null) return null;
  const b = promptButtons(state.updateStatus, state.busy.intent);
  const failure = failureLine(state.updateStatus);
  return (
    <aside className={details ? 'update-prompt open' : 'update-prompt'} aria-label="Update available">
      <header>
        <span className="dot" />
        <strong>{update.title}</strong>
        <span className="muted">{update.version}</span>
        <button
          type="button"
          className="icon"
          aria-label="Dismiss update notification for now"
          title="Dismiss for now"
          onClick={() => {
            flow.dismiss();
            setDetails(false);
          }}
        >
          x
        </button>
      </header>
      {/* In a low window the title and the buttons share a line or two, and the summary waits behind "See changes". */}
      <div className="update-body" {...SCROLLS_WITH_ITS_CONTROLS}>
        <p className="summary" title={update.summary}>
          {update.summary}
        </p>
        {failure !== null && <InlineError className="update-failure" text={failure} />}
        {b.waiting && <p className="muted">Waiting for active runs to finish.</p>}
        {details && (
          <ul>
            {update.changes.map((c, i) => (
              <li key={i}>{c}</li>
            ))}
          </ul>
        )}
      </div>
      <div className="row update-buttons">
        <button type="button" onClick={() => setDetails((d) => !d)}>
          See changes
        </button>
        <button type="button" disabled={b.idleDisabled} onClick={() => flow.submitIntent('whileIdle')}>
          {b.idleLabel}
        </button>
        <button type="button" className="primary" disabled={b.nowDisabled} onClick={() => flow.submitIntent('now')}>
          {b.nowLabel}
        </button>
      </div>
    </aside>
  );
}
