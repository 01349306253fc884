import { useMemo } from 'react';
import { Frame } from './components/Frame';
import { PageContext } from './page/context';
import type { Page } from './page/context';
import { usePageStore } from './page/store';
import { useCustomize } from './page/useCustomize';
import { useFiles } from './page/useFiles';
import { useFoldersWithoutRows } from './page/useFoldersWithoutRows';
import { useFrame } from './page/useFrame';
import { usePackets } from './page/usePackets';
import { useRuntimeLink } from './page/useRuntimeLink';
import { useRuns } from './page/useRuns';
import { useSettings } from './page/useSettings';
import { useTable } from './page/useTable';
import { useTeam } from './page/useTeam';
import { useUpdate } from './page/useUpdate';
import { useWorkspaces } from './page/useWorkspaces';

/**
 * The page: one store, one hook per area, and the frame that shows them.
 * The context holds only the store and the areas' stable actions; each view
 * reads its own fields of the state, so a change re-renders only its readers.
 */
export function App() {
  const store = usePageStore();
  const { frame, dialogs } = useFrame(store);
  const workspaces = useWorkspaces(store);
  useRuntimeLink(store, workspaces);
  const foldersWithoutRows = useFoldersWithoutRows(store);
  const files = useFiles(store);
  const { runs, composer } = useRuns(store);
  const packets = usePackets(store, workspaces.reload);
  const update = useUpdate(store);
  const settings = useSettings(store);
  const customize = useCustomize(store, workspaces.reload);
  const team = useTeam(store);
  const table = useTable(store);

  const page = useMemo<Page>(
    () => ({ store, frame, dialogs, workspaces, foldersWithoutRows, files, runs, composer, packets, update, settings, customize, team, table }),
    [store, frame, dialogs, workspaces, foldersWithoutRows, files, runs, composer, packets, update, settings, customize, team, table],
  );
  // The hooks above re-render this component when their own inputs change;
  // the same element keeps the frame from re-rendering along with it.
  const frameElement = useMemo(() => <Frame />, []);
  return <PageContext.Provider value={page}>{frameElement}</PageContext.Provider>;
}
