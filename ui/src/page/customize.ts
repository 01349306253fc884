// The Customize view's slice of the page state and its transitions.
import type { CustomizeCatalogEntryDto } from '../api';
import type { SectionId, SortOrder, StatusFilter } from '../logic/customize';
import type { PageState } from './state';

export interface CustomizeState {
  entries: CustomizeCatalogEntryDto[];
  loading: boolean;
  /** The text of the "Catalog could not load" block, or null. */
  loadError: string | null;
  section: SectionId;
  search: string;
  filter: StatusFilter;
  sort: SortOrder;
  chosenId: string | null;
  /** The `customize_catalog_get` answer for the shown entry; it replaces the list's version in the detail. */
  detail: CustomizeCatalogEntryDto | null;
  /** The failed action's text under the buttons, until the next action. */
  actionError: string | null;
}

export const initialCustomize: CustomizeState = {
  entries: [],
  loading: false,
  loadError: null,
  section: 'skills',
  search: '',
  filter: 'all',
  sort: 'recommended',
  chosenId: null,
  detail: null,
  actionError: null,
};

const changed = (s: PageState, change: Partial<CustomizeState>): PageState => ({ ...s, customize: { ...s.customize, ...change } });

export const catalogLoadStarted = (s: PageState): PageState => changed(s, { loading: true, loadError: null });
export const catalogLoaded = (s: PageState, entries: CustomizeCatalogEntryDto[]): PageState => changed(s, { loading: false, entries, loadError: null });
/** A failed load shows no entries. */
export const catalogFailed = (s: PageState, text: string): PageState => changed(s, { loading: false, entries: [], loadError: text });
// Each of the user's next actions clears a failed action's text, so it never
// stands under an entry or a section it was not about.
/** A new section starts with every status again; the search text stays. */
export const sectionChosen = (s: PageState, section: SectionId): PageState => changed(s, { section, filter: 'all', actionError: null });
export const searchChanged = (s: PageState, search: string): PageState => changed(s, { search, actionError: null });
export const filterChosen = (s: PageState, filter: StatusFilter): PageState => changed(s, { filter, actionError: null });
export const sortChosen = (s: PageState, sort: SortOrder): PageState => changed(s, { sort, actionError: null });
export const entryChosen = (s: PageState, chosenId: string): PageState => changed(s, { chosenId, actionError: null });
export const detailLoaded = (s: PageState, detail: CustomizeCatalogEntryDto | null): PageState => changed(s, { detail });
export const actionFailed = (s: PageState, actionError: string | null): PageState => changed(s, { actionError });

/** After an action staged a packet and the full load ended: the packet in the workbench's Review tab. */
export function packetStaged(s: PageState, packetId: string): PageState {
  return { ...s, selectedPacketId: packetId, route: 'workbench', entityTab: 'review' };
}
