import { usePage } from '../page/context';
import type { FileTab } from '../page/files';
import { Icon } from './Icon';
import { FILE_MANAGER } from '../logic/platform';

export function FilePreview({ tab }: { tab: FileTab }) {
  const { frame, files } = usePage();
  let body: React.ReactNode;
  if (tab.state === 'loading') body = <p className="muted">Loading file.</p>;
  else if (tab.state === 'error') body = <p className="error">{tab.error || 'File could not be opened.'}</p>;
  else if (tab.file?.kind === 'binary')
    body = (
      <div className="binary">
        <p>Binary file - cannot display</p>
        <button type="button" onClick={() => files.reveal(tab.path)}>
          {`Open in ${FILE_MANAGER}`}
        </button>
      </div>
    );
  else
    body = (
      <>
        <pre className="file-text">{tab.file?.text ?? ''}</pre>
        {tab.file?.truncated && <p className="muted">Preview truncated at 512 KB.</p>}
      </>
    );
  return (
    <section className="file-preview" data-testid="file-preview">
      <header className="row">
        <span className="pill mono">{tab.path}</span>
        <button type="button" className="icon" aria-label="Copy file path" title="Copy file path" onClick={() => frame.copyText(tab.path)}>
          <Icon name="copy" />
        </button>
        <span className="switch" role="group" aria-label="Mode">
          <button type="button" aria-pressed="true">
            Preview
          </button>
          <button type="button" disabled>
            Edit
          </button>
        </span>
      </header>
      {body}
    </section>
  );
}
