import { useId } from 'react';
import { foldersWithoutRowsText } from '../logic/foldersWithoutRows';
import { shownFoldersWithoutRows } from '../page/foldersWithoutRows';
import { usePage, usePageValue } from '../page/context';

/** Where the matter folders lie that the library cannot list, until the person dismisses it. */
export function FoldersWithoutRows() {
  const { foldersWithoutRows } = usePage();
  const folders = usePageValue((s) => shownFoldersWithoutRows(s.foldersWithoutRows));
  const titleId = useId();
  const text = foldersWithoutRowsText(folders.length);
  if (text === null) return null;
  return (
    <section className="card folders-without-rows" role="status" aria-labelledby={titleId}>
      <header className="card-head">
        <h2 id={titleId}>{text.title}</h2>
        <button type="button" onClick={foldersWithoutRows.dismiss}>
          Dismiss
        </button>
      </header>
      <p>{text.detail}</p>
      <ul className="folders-without-rows-list">
        {folders.map((folder) => (
          <li key={folder}>
            <code>{folder}</code>
          </li>
        ))}
      </ul>
    </section>
  );
}
