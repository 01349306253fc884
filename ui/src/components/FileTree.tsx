import { useEffect, useId, useState } from 'react';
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
  const nameId = useId();
  // The row is the tree item, so the tree owns its items directly; the depth
  // is told by aria-level, as the rows stand flat one under another. Its name
  // is the file's name, not its button's.
  return (
    <>
      <li
        className="tree-row"
        role="treeitem"
        aria-level={depth + 1}
        aria-expanded={isDir ? unfolded : undefined}
        aria-labelledby={nameId}
        tabIndex={0}
        style={{ paddingLeft: depth * 14 + 6 }}
        onClick={(e) => {
          if (!(e.target instanceof Element && e.target.closest('button'))) act();
        }}
        onKeyDown={(e) => {
          // Enter on the row's own reveal button is that button's.
          if (e.target !== e.currentTarget) return;
          if (e.key === 'Enter' || e.key === ' ') {
            e.preventDefault();
            act();
          }
        }}
      >
        <span className="tree-item">
          {/* The type badge only draws what the name says; it is painted, so it reads as no part of the row's text. */}
          <span className="badge" aria-hidden="true" data-badge={isDir ? undefined : fileBadge(node.name)}>
            {isDir && <Icon name={unfolded ? 'folderOpen' : 'folder'} />}
          </span>
          <span id={nameId}>{node.name}</span>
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
        <ul role="tree" className="tree" aria-label="Files">
          {root.children.map((c) => (
            <TreeRow key={c.path} node={c} depth={0} open={open} toggle={toggle} />
          ))}
        </ul>
      )}
    </div>
  );
}
