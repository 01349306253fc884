// The slice of the matter folders that the workspace store had no record of
// when the program started, and whether the person has dismissed the
// library's words on them. The dismissal lives only as long as the page: the
// folders stay as they are, so a reloaded page names them again.

export interface FoldersWithoutRowsState {
  /** Each folder's full path, as the program found it. */
  folders: string[];
  dismissed: boolean;
}

export const initialFoldersWithoutRows: FoldersWithoutRowsState = { folders: [], dismissed: false };

export const foldersWithoutRowsFound = (f: FoldersWithoutRowsState, folders: string[]): FoldersWithoutRowsState => ({ ...f, folders });

export const foldersWithoutRowsDismissed = (f: FoldersWithoutRowsState): FoldersWithoutRowsState => (f.dismissed ? f : { ...f, dismissed: true });

const none: string[] = [];

/** The folders the library names: none once dismissed. */
export const shownFoldersWithoutRows = (f: FoldersWithoutRowsState): string[] => (f.dismissed ? none : f.folders);
