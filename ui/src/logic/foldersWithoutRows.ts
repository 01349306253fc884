// What the library says about matter folders that the workspace store has no
// record of: the library lists records, so without these words such matters
// would simply be missing from the page.

import { counted } from './counts';

export interface FoldersWithoutRowsText {
  title: string;
  detail: string;
}

/** The heading and the sentence above the folders' paths; null when there is none to name. */
export function foldersWithoutRowsText(count: number): FoldersWithoutRowsText | null {
  if (count <= 0) return null;
  if (count === 1)
    return {
      title: `${counted(count, 'matter folder')} was found without a record`,
      detail: 'The workspace store has no record of this folder, so the library cannot list it. It was left on disk as it is:',
    };
  return {
    title: `${counted(count, 'matter folder')} were found without a record`,
    detail: 'The workspace store has no record of these folders, so the library cannot list them. They were left on disk as they are:',
  };
}
