import { useEffect, useState } from 'react';
import type { WorkspaceDto } from '../api';
import { usePage, usePageState } from '../page/context';
import { Dialog } from './common';

export function RestoreDialog({ workspace, onClose }: { workspace: WorkspaceDto; onClose: () => void }) {
  const { workspaces } = usePage();
  const state = usePageState('busy');
  const busy = state.busy.lifecycle !== null;
  return (
    <Dialog
      title="Restore workspace"
      onClose={onClose}
      footer={
        <>
          <button type="button" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="primary" disabled={busy} onClick={() => void workspaces.lifecycle('restore', workspace)}>
            {state.busy.lifecycle === 'restore' ? 'Restoring' : 'Restore workspace'}
          </button>
        </>
      }
    >
      <p>{`Restore ${workspace.displayName} to its first local recovery point. A new recovery point is recorded first.`}</p>
      <p className="warning">Current files in this workspace will change. Review packets stay gated.</p>
    </Dialog>
  );
}

export function DeleteDialog({ workspace, onClose }: { workspace: WorkspaceDto; onClose: () => void }) {
  const { workspaces } = usePage();
  const state = usePageState('busy');
  const busy = state.busy.lifecycle !== null;
  const [understood, setUnderstood] = useState(false);
  // The acknowledgement belongs to one workspace and one attempt.
  useEffect(() => setUnderstood(false), [workspace.workspaceId, busy]);
  return (
    <Dialog
      title="Delete workspace permanently"
      onClose={onClose}
      footer={
        <>
          <button type="button" onClick={onClose}>
            Cancel
          </button>
          <button
            type="button"
            className="danger"
            disabled={busy || !understood}
            onClick={() => void workspaces.lifecycle('delete', workspace)}
          >
            {state.busy.lifecycle === 'delete' ? 'Deleting' : 'Delete permanently'}
          </button>
        </>
      }
    >
      <p>{`This permanently removes ${workspace.displayName} and its recovery data. This cannot be undone.`}</p>
      <p className="warning">
        If you might want this work later, choose Remove instead — it reclaims disk space but keeps it recoverable.
      </p>
      <label className="check">
        <input type="checkbox" checked={understood} onChange={(e) => setUnderstood(e.target.checked)} />
        I understand this permanently deletes the workspace and its recovery data.
      </label>
    </Dialog>
  );
}
