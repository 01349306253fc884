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
