// The files slice: the workbench's file tree and the file tabs, with its
// transitions, each a function of the slice alone, and the preview's stand-in
// for a file. Which tree the page asks for follows the route, the runtime and
// the selection: that step reads the rest of the page, so it is in ./acrossSlices.
import type { FileTreeNodeDto, WorkspaceFileTreeResp, WorkspaceReadFileResp } from '../api';
import { errorText } from '../logic/errorText';
import { fileTabId, isBinaryPath, treeName } from '../logic/files';
import type { RuntimeState } from '../logic/runtime';
import { sampleFileText, sampleFileTree } from '../preview/sample';

export interface FileTab {
  id: string;
  path: string;
  name: string;
  state: 'loading' | 'ready' | 'error';
  file: WorkspaceReadFileResp | null;
  error: string;
}

export interface FileTreeState {
  workspaceId: string | null;
  root: FileTreeNodeDto | null;
  truncated: boolean;
  /** A `workspace_file_tree` call for `workspaceId` is under way. */
  loading: boolean;
  error: string | null;
}

export const emptyFileTree: FileTreeState = { workspaceId: null, root: null, truncated: false, loading: false, error: null };

export interface FilesState {
  tree: FileTreeState;
  tabs: FileTab[];
  activeTabId: string | null;
}

export const initialFiles: FilesState = { tree: emptyFileTree, tabs: [], activeTabId: null };

/** The tabs belong to one workspace: another one closes them all. */
export function fileTabsClosed(f: FilesState): FilesState {
  return { ...f, tabs: [], activeTabId: null };
}

/**
 * The tree of `workspaceId` as `runtime` allows it, or none for null. A tree
 * left "loading" asks the caller for `workspace_file_tree`.
 */
export function fileTreeAsked(f: FilesState, workspaceId: string | null, runtime: RuntimeState): FilesState {
  if (workspaceId === null) return { ...f, tree: emptyFileTree };
  if (runtime === 'preview') return { ...f, tree: { ...emptyFileTree, workspaceId, root: sampleFileTree } };
  if (runtime !== 'ready') return f.tree.workspaceId === workspaceId ? f : { ...f, tree: emptyFileTree };
  return { ...f, tree: { ...f.tree, workspaceId, loading: true, error: null } };
}

export function fileTreeLoaded(f: FilesState, workspaceId: string, answer: WorkspaceFileTreeResp): FilesState {
  return { ...f, tree: { ...emptyFileTree, workspaceId, root: answer.root, truncated: answer.truncated } };
}

export function fileTreeFailed(f: FilesState, workspaceId: string, error: unknown): FilesState {
  return { ...f, tree: { ...emptyFileTree, workspaceId, error: errorText(error) } };
}

/**
 * Opens a file tab (or activates the open one) in the state "loading"; an
 * empty path changes nothing. The path is the tree's, which names one file
 * exactly: blanks at its ends and a "\" belong to names, so it is kept as it is.
 */
export function fileTabOpened(f: FilesState, path: string): FilesState {
  if (path === '') return f;
  const id = fileTabId(path);
  const open = f.tabs.some((t) => t.id === id);
  const tab: FileTab = { id, path, name: treeName(path), state: 'loading', file: null, error: '' };
  return { ...f, activeTabId: id, tabs: open ? f.tabs : [...f.tabs, tab] };
}

export function fileTabFilled(f: FilesState, id: string, change: Partial<FileTab>): FilesState {
  return { ...f, tabs: f.tabs.map((t) => (t.id === id ? { ...t, ...change } : t)) };
}

export function fileTabActivated(f: FilesState, activeTabId: string | null): FilesState {
  return { ...f, activeTabId };
}

/** The preview's stand-in for a file: sample text that names the path, or a binary file. */
export function sampleFile(path: string): Partial<FileTab> {
  const binary = isBinaryPath(path);
  const name = treeName(path);
  return {
    state: 'ready',
    file: { path, name, kind: binary ? 'binary' : 'text', text: binary ? null : sampleFileText(path), sizeBytes: 0, truncated: false, uiState: 'success' },
  };
}
