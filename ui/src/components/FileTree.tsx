import { useEffect, useState } from 'react';
import type { FileTreeNodeDto } from '../api';
import { fileBadge } from '../logic/files';
import { usePage, usePageState, useSelectedWorkspace } from '../page/context';
import { Icon } from './Icon';
import { FILE_MANAGER } from '../logic/platform';

function TreeRow({
  node,
  depth,
  open,
  toggle,
}: {
  node: FileTreeNodeDto;
  depth: number;
  open: Set<string>;
  toggle: (path: string) => void;
}) {
  const { files } = usePage();
  const state = usePageState('runtime');
  const selectedWorkspace = useSelectedWorkspace();
  const isDir = node.kind === 'directory';
  const unfolded = isDir && open.has(node.path);
  const act = () => (isDir ? toggle(node.path) : files.openFile(node.path));
  const canReveal = state.runtime === 'ready' && selectedWorkspace !== null;
  const revealLabel = isDir ? `Open folder in ${FILE_MANAGER}` : `Reveal file in ${FILE_MANAGER}`;
  return (
    <>
      <li className="tree-row" style={{ paddingLeft: depth * 14 + 6 }}>
        <span
          role="treeitem"
          aria-expanded={isDir ? unfolded : undefined}
          tabIndex={0}
          className="tree-item"
          onClick={act}
          onKeyDown={(e) => {
            if (e.key === 'Enter' || e.key === ' ') {
              e.preventDefault();
              act();
            }
          }}
        >
          <span className="badge">{isDir ? <Icon name={unfolded ? 'folderOpen' : 'folder'} /> : fileBadge(node.name)}</span>
          <span>{node.name}</span>
        </span>
        <button
          type="button"
          className="icon reveal"
          title={revealLabel}
          aria-label={`${revealLabel}: ${node.path}`}
          disabled={!canReveal}
          onClick={() => files.reveal(node.path)}
        >
          <Icon name="reveal" />
        </button>
      </li>
      {unfolded && node.children.map((c) => <TreeRow key={c.path} node={c} depth={depth + 1} open={open} toggle={toggle} />)}
    </>
  );
}

export function FileTree() {
  const { files } = usePage();
  const state = usePageState('files', 'runtime');
  const selectedWorkspace = useSelectedWorkspace();
  const { root, truncated, loading, error } = state.files.tree;
  const [open, setOpen] = useState<Set<string>>(new Set());
  // Folds start over with every new tree root.
  useEffect(() => setOpen(new Set()), [root]);
  const toggle = (path: string) =>
    setOpen((s) => {
      const next = new Set(s);
      if (!next.delete(path)) next.add(path);
      return next;
    });

  if (selectedWorkspace === null) return <p className="muted">Open a workspace to inspect files.</p>;
  return (
    <div className="file-tree" data-testid="file-tree">
      <div className="tree-toolbar">
        <strong>{root?.name ?? selectedWorkspace.displayName}</strong>
        <span className="muted">{truncated ? 'truncated' : 'current'}</span>
        <button type="button" className="icon" aria-label="Refresh file tree" title="Refresh file tree" onClick={files.refreshTree}>
          <Icon name="refresh" />
        </button>
        <button
          type="button"
          className="icon"
          aria-label={`Open workspace in ${FILE_MANAGER}`}
          title={`Open workspace in ${FILE_MANAGER}`}
          disabled={state.runtime !== 'ready'}
          onClick={() => files.reveal('')}
        >
          <Icon name="reveal" />
        </button>
      </div>
      {loading && <p className="muted">Loading files...</p>}
      {error !== null && <p className="error">{`Files unavailable: ${error}`}</p>}
      {!loading && root !== null && root.children.length === 0 && <p className="muted">No files found in this workspace.</p>}
      {!loading && root !== null && (
        <ul role="tree" className="tree">
          {root.children.map((c) => (
            <TreeRow key={c.path} node={c} depth={0} open={open} toggle={toggle} />
          ))}
        </ul>
      )}
    </div>
  );
}
