// The workspaces slice: the workspaces of the last full load and the one
// selected, with its transitions, each a function of the slice alone.
// Choosing another workspace also closes the file tabs and the session;
// that step changes other slices too, so it is a step of ./acrossSlices.
import type { WorkspaceDto } from '../api';

export interface WorkspacesState {
  list: WorkspaceDto[];
  selectedId: string | null;
}

export const initialWorkspaces: WorkspacesState = { list: [], selectedId: null };

export function selectedWorkspace(w: WorkspacesState): WorkspaceDto | null {
  return w.list.find((x) => x.workspaceId === w.selectedId) ?? null;
}

export function workspacesListed(w: WorkspacesState, list: WorkspaceDto[]): WorkspacesState {
  return { ...w, list };
}

export function workspaceChosen(w: WorkspacesState, selectedId: string | null): WorkspacesState {
  return selectedId === w.selectedId ? w : { ...w, selectedId };
}

/** A new workspace comes first and is listed once; over the preview it replaces the sample workspaces. */
export function workspaceAdded(w: WorkspacesState, workspace: WorkspaceDto, replaceAll: boolean): WorkspacesState {
  const rest = replaceAll ? [] : w.list.filter((x) => x.workspaceId !== workspace.workspaceId);
  return { ...w, list: [workspace, ...rest] };
}
