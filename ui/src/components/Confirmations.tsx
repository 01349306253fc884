import { useEffect, useId, useRef, useState } from 'react';
import type { WorkspaceDto } from '../api';
import { usePage, usePageState } from '../page/context';
import { Dialog } from './Dialog';

/**
 * Runs a confirmed action and, when it was refused, puts the focus back on
 * `control` in the still open dialog: the busy button that had it gave it
 * up, and a dialog whose focus fell to the page's body is one the keyboard
 * can no longer reach. The refusal itself is told by the page's notice.
 */
async function confirm(run: () => Promise<boolean>, control: () => HTMLElement | null): Promise<void> {
  if (await run()) return;
  requestAnimationFrame(() => {
    const dialog = control()?.closest('[role="dialog"]');
    if (dialog && !dialog.contains(document.activeElement)) control()?.focus();
  });
}

export function RestoreDialog({ workspace, onClose }: { workspace: WorkspaceDto; onClose: () => void }) {
  const { workspaces } = usePage();
  const state = usePageState('busy');
  const busy = state.busy.lifecycle !== null;
  const restore = useRef<HTMLButtonElement>(null);
  const textId = useId();
  return (
    <Dialog
      title="Restore workspace"
      onClose={onClose}
      describedBy={textId}
      footer={
        <>
          {/* The dialog has no field, so the focus opens at the safe choice: on the dialog
              itself, a screen reader would read its text as the dialog's description and
              again as what the focus stands on. */}
          <button type="button" onClick={onClose} data-autofocus>
            Cancel
          </button>
          {/* Shut by aria-disabled while busy, so that the button keeps the focus it was pressed with. */}
          <button
            type="button"
            className="primary"
            ref={restore}
            aria-disabled={busy || undefined}
            onClick={() => {
              if (!busy) void confirm(() => workspaces.lifecycle('restore', workspace), () => restore.current);
            }}
          >
            {state.busy.lifecycle === 'restore' ? 'Restoring' : 'Restore workspace'}
          </button>
        </>
      }
    >
      <div className="dialog-text" id={textId}>
        <p>{`Restore ${workspace.displayName} to its first local recovery point. A new recovery point is recorded first.`}</p>
        <p className="warning">Current files in this workspace will change. Review packets stay gated.</p>
      </div>
    </Dialog>
  );
}

export function DeleteDialog({ workspace, onClose }: { workspace: WorkspaceDto; onClose: () => void }) {
  const { workspaces } = usePage();
  const state = usePageState('busy');
  const busy = state.busy.lifecycle !== null;
  const [understood, setUnderstood] = useState(false);
  const acknowledgement = useRef<HTMLInputElement>(null);
  // The acknowledgement belongs to one workspace and one attempt.
  useEffect(() => setUnderstood(false), [workspace.workspaceId, busy]);
  const textId = useId();
  return (
    <Dialog
      title="Delete workspace permanently"
      onClose={onClose}
      describedBy={textId}
      footer={
        <>
          <button type="button" onClick={onClose}>
            Cancel
          </button>
          <button
            type="button"
            className="danger"
            disabled={busy || !understood}
            onClick={() => void confirm(() => workspaces.lifecycle('delete', workspace), () => acknowledgement.current)}
          >
            {state.busy.lifecycle === 'delete' ? 'Deleting' : 'Delete permanently'}
          </button>
        </>
      }
    >
      <div className="dialog-text" id={textId}>
        <p>{`This permanently removes ${workspace.displayName} and its recovery data. This cannot be undone.`}</p>
        <p className="warning">
          If you might want this work later, choose Remove instead — it reclaims disk space but keeps it recoverable.
        </p>
      </div>
      <label className="check">
        <input type="checkbox" ref={acknowledgement} checked={understood} onChange={(e) => setUnderstood(e.target.checked)} />
        I understand this permanently deletes the workspace and its recovery data.
      </label>
    </Dialog>
  );
}
