import type { WorkspaceDto } from '../api';

export function matchesSearch(workspace: WorkspaceDto, query: string): boolean {
  const needle = query.trim().toLowerCase();
  if (needle === '') return true;
  return [workspace.displayName, workspace.state, workspace.managedPath].join(' ').toLowerCase().includes(needle);
}

export interface LibraryView {
  filtered: WorkspaceDto[];
  active: WorkspaceDto[];
  archived: WorkspaceDto[];
}

export function libraryView(workspaces: readonly WorkspaceDto[], query: string): LibraryView {
  const filtered = workspaces.filter((w) => matchesSearch(w, query));
  return {
    filtered,
    active: filtered.filter((w) => w.state !== 'archived'),
    archived: filtered.filter((w) => w.state === 'archived'),
  };
}

/**
 * Where a matter's client files are, as its row says it: in the words of
 * the choice made when it was brought in ("Keep a safe copy", "Use in
 * place"), never the managed copy's path, which names the store's folders
 * and the workspace's id.
 */
export function whereKept(workspace: Pick<WorkspaceDto, 'sourceMode'>): string {
  return workspace.sourceMode === 'reference-in-place' ? 'Client files used where they are' : 'Client files kept as a safe copy on this device';
}
