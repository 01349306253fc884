import { useContext } from 'react';
import { promptedUpdate } from '../logic/updatePrompt';
import { usePage, usePageState } from '../page/context';
import { ModalOpen } from './modals';
import { UpdatePrompt } from './UpdatePrompt';

export function NoticeBar() {
  const { frame } = usePage();
  const state = usePageState('notice');
  const notice = state.notice;
  if (notice === null) return null;
  return (
    // Every notice is read once by the page's live regions, which are on the
    // page before the notice comes (see LiveRegion); this box is no live
    // region of its own, or a refusal would be read twice. The box itself
    // takes no focus (a box without a name would be read as nothing): where
    // an action's outcome is told only here, its Dismiss button takes it.
    <div className={`notice notice-${notice.tone}`} data-testid="notice">
      <div>
        <strong>{notice.title}</strong>
        <p>{notice.detail}</p>
      </div>
      <button type="button" className="icon" aria-label="Dismiss notice" onClick={() => frame.notify(null)}>
        x
      </button>
    </div>
  );
}

/** The update the prompt offers now, or null. */
export function usePromptedUpdate() {
  const state = usePageState('dismissals', 'updateStatus');
  return promptedUpdate(state.updateStatus, state.dismissals, Date.now());
}

/**
 * The notice and, unless another pane holds it, the update prompt: side by
 * side (or one above the other in a narrow view) in a band of their own under
 * the view's scrolling part. The band takes its height from that part, so it
 * covers no control and moves nothing the user looks at, and the two never
 * lie over each other.
 */
export function Dock({ withPrompt = true }: { withPrompt?: boolean }) {
  const state = usePageState('notice');
  const update = usePromptedUpdate();
  // While a modal is open the frame shows the notice above it instead.
  const notice = useContext(ModalOpen) ? null : state.notice;
  const prompt = withPrompt ? update : null;
  if (notice === null && prompt === null) return null;
  return (
    <div className="dock">
      {notice !== null && <NoticeBar />}
      {prompt && <UpdatePrompt update={prompt} />}
    </div>
  );
}
