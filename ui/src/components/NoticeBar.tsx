import { usePage, usePageState } from '../page/context';

export function NoticeBar() {
  const { frame } = usePage();
  const state = usePageState('notice');
  const notice = state.notice;
  if (notice === null) return null;
  return (
    <div className={`notice notice-${notice.tone}`} role={notice.tone === 'error' ? 'alert' : 'status'} data-testid="notice">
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
