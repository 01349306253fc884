import { useEffect, useMemo } from 'react';
import * as api from '../api';
import type { CustomizeCatalogEntryDto } from '../api';
import { catalogErrorText, packageRequest, shownEntry, stagedPacketId, tavrinRunRequest, visibleEntries } from '../logic/customize';
import type { PackageAction, SectionId, SortOrder, StatusFilter } from '../logic/customize';
import { errorText } from '../logic/errorText';
import { unwrap } from '../logic/unwrap';
import {
  actionFailed,
  catalogFailed,
  catalogLoadStarted,
  catalogLoaded,
  detailLoaded,
  entryChosen,
  filterChosen,
  searchChanged,
  sectionChosen,
  sortChosen,
} from './customize';
import { packetStaged } from './acrossSlices';
import { STAGED_DETAIL } from './packets';
import type { LoadResult } from './acrossSlices';
import type { PageState } from './state';
import type { PageStore } from './store';
import { useSelect } from './store';

export type CustomizeCommands = Pick<typeof api, 'customizeCatalogList' | 'customizeCatalogGet' | 'tavrinRun' | 'packageInstall' | 'packageRollback'>;

export interface CustomizeActions {
  chooseSection(section: SectionId): void;
  search(text: string): void;
  filter(filter: StatusFilter): void;
  sort(sort: SortOrder): void;
  choose(entryId: string): void;
  run(entry: CustomizeCatalogEntryDto): Promise<void>;
  stage(entry: CustomizeCatalogEntryDto, action: PackageAction): Promise<void>;
}

export interface CustomizeStart extends CustomizeActions {
  /** The whole catalog for the selected workspace; the view filters it on its own side. */
  load(workspaceId: string | null): Promise<void>;
  /** The shown entry fetched again; a failure keeps the list's version. */
  fetchDetail(entryId: string): Promise<void>;
}

/** The entry the detail shows: the chosen card of the current list, or its first. */
export function shownCatalogEntry(s: Pick<PageState, 'customize'>): CustomizeCatalogEntryDto | null {
  const c = s.customize;
  return shownEntry(visibleEntries(c.entries, c), c.chosenId);
}

export function customizeActions(store: PageStore, commands: CustomizeCommands, reload: () => Promise<LoadResult>, now: () => number = Date.now): CustomizeStart {
  let loads = 0;

  // Each action ends with the staged packet shown in the workbench's Review tab, unless a newer load overtook it.
  const hand = async (title: string, stage: () => Promise<string>) => {
    store.updateSlice('customize', (c) => actionFailed(c, null));
    try {
      const packetId = await stage();
      if ((await reload()) === 'stale') return;
      store.update((s) => packetStaged(s, packetId));
      store.notify({ tone: 'success', title, detail: STAGED_DETAIL });
    } catch (error) {
      store.updateSlice('customize', (c) => actionFailed(c, errorText(error)));
    }
  };

  return {
    load: async (workspaceId) => {
      const mine = ++loads;
      store.updateSlice('customize', catalogLoadStarted);
      try {
        const answer = await unwrap(commands.customizeCatalogList({ workspaceId, section: null }));
        if (mine === loads) store.updateSlice('customize', (c) => catalogLoaded(c, answer.entries));
      } catch (error) {
        if (mine === loads) store.updateSlice('customize', (c) => catalogFailed(c, catalogErrorText(error)));
      }
    },
    fetchDetail: async (entryId) => {
      store.updateSlice('customize', (c) => detailLoaded(c, null));
      try {
        const answer = await unwrap(commands.customizeCatalogGet({ id: entryId }));
        if (shownCatalogEntry(store.state)?.id === entryId) store.updateSlice('customize', (c) => detailLoaded(c, answer.entry));
      } catch {
        // The list's version stays in the detail.
      }
    },
    chooseSection: (section) => store.updateSlice('customize', (c) => sectionChosen(c, section)),
    search: (text) => store.updateSlice('customize', (c) => searchChanged(c, text)),
    filter: (filter) => store.updateSlice('customize', (c) => filterChosen(c, filter)),
    sort: (sort) => store.updateSlice('customize', (c) => sortChosen(c, sort)),
    choose: (entryId) => store.updateSlice('customize', (c) => entryChosen(c, entryId)),
    run: async (entry) => {
      const s = store.state;
      const prepared = tavrinRunRequest(entry, s.workspaces.selectedId, s.runtime, now());
      if (!prepared.ok) {
        store.updateSlice('customize', (c) => actionFailed(c, prepared.error));
        return;
      }
      await store.withBusy('customize', 'run', () =>
        hand('Review packet ready', async () => (await unwrap(commands.tavrinRun(prepared.req))).reviewPacketId),
      );
    },
    stage: async (entry, action) => {
      const s = store.state;
      const prepared = packageRequest(entry, action, s.workspaces.selectedId, s.runtime);
      if (!prepared.ok) {
        store.updateSlice('customize', (c) => actionFailed(c, prepared.error));
        return;
      }
      const { command, req } = prepared.req;
      await store.withBusy('customize', action, () =>
        hand('Package Review packet ready', async () => stagedPacketId(await unwrap(commands[command](req)))),
      );
    },
  };
}

/** The Customize view: its catalog load on open and on a change of workspace, and the detail fetch of the shown entry. */
export function useCustomize(store: PageStore, reload: () => Promise<LoadResult>): CustomizeActions {
  const actions = useMemo(() => customizeActions(store, api, reload), [store, reload]);
  const route = useSelect(store, (s) => s.route);
  const workspaceId = useSelect(store, (s) => s.workspaces.selectedId);
  const shownId = useSelect(store, (s) => shownCatalogEntry(s)?.id ?? null);
  const open = route === 'customize';
  useEffect(() => {
    if (open) void actions.load(workspaceId);
  }, [actions, open, workspaceId]);
  useEffect(() => {
    if (open && shownId !== null) void actions.fetchDetail(shownId);
  }, [actions, open, shownId]);
  return actions;
}
