import { useMemo } from 'react';
import { Frame } from './components/Frame';
import { PageContext } from './page/context';
import type { Page } from './page/context';
import { selectedWorkspace } from './page/reducer';
import { usePageStore, useSelect } from './page/store';
import { useCustomize } from './page/useCustomize';
import { useFiles } from './page/useFiles';
import { useFrame } from './page/useFrame';
import { usePackets } from './page/usePackets';
import { useRuns } from './page/useRuns';
import { useSettings } from './page/useSettings';
import { useTable } from './page/useTable';
import { useTeam } from './page/useTeam';
import { useUpdate } from './page/useUpdate';
import { useWorkspaces } from './page/useWorkspaces';

/** The page: one store, one hook per area, and the frame that shows them. */
export function App() {
  const store = usePageStore();
  const state = useSelect(store, (s) => s);
  const { frame, dialogs } = useFrame(store);
  const workspaces = useWorkspaces(store);
  const files = useFiles(store);
  const { runs, composer } = useRuns(store);
  const packets = usePackets(store, workspaces.reload);
  const update = useUpdate(store);
  const settings = useSettings(store);
  const customize = useCustomize(store, workspaces.reload);
  const team = useTeam(store);
  const table = useTable(store);

  const page = useMemo<Page>(
    () => ({ state, selectedWorkspace: selectedWorkspace(state), frame, dialogs, workspaces, files, runs, composer, packets, update, settings, customize, team, table }),
    [state, frame, dialogs, workspaces, files, runs, composer, packets, update, settings, customize, team, table],
  );
  return (
    <PageContext.Provider value={page}>
      <Frame />
    </PageContext.Provider>
  );
}
