// The Customize view's slice of the page state and its transitions, each a
// function of the slice alone; ./state puts the slice into the page state.
import type { CustomizeCatalogEntryDto } from '../api';
import type { SectionId, SortOrder, StatusFilter } from '../logic/customize';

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

const changed = (c: CustomizeState, change: Partial<CustomizeState>): CustomizeState => ({ ...c, ...change });

export const catalogLoadStarted = (c: CustomizeState): CustomizeState => changed(c, { loading: true, loadError: null });
export const catalogLoaded = (c: CustomizeState, entries: CustomizeCatalogEntryDto[]): CustomizeState => changed(c, { loading: false, entries, loadError: null });
/** A failed load shows no entries. */
export const catalogFailed = (c: CustomizeState, text: string): CustomizeState => changed(c, { loading: false, entries: [], loadError: text });
// Each of the user's next actions clears a failed action's text, so it never
// stands under an entry or a section it was not about.
/** A new section starts with every status again; the search text stays. */
export const sectionChosen = (c: CustomizeState, section: SectionId): CustomizeState => changed(c, { section, filter: 'all', actionError: null });
export const searchChanged = (c: CustomizeState, search: string): CustomizeState => changed(c, { search, actionError: null });
export const filterChosen = (c: CustomizeState, filter: StatusFilter): CustomizeState => changed(c, { filter, actionError: null });
export const sortChosen = (c: CustomizeState, sort: SortOrder): CustomizeState => changed(c, { sort, actionError: null });
export const entryChosen = (c: CustomizeState, chosenId: string): CustomizeState => changed(c, { chosenId, actionError: null });
export const detailLoaded = (c: CustomizeState, detail: CustomizeCatalogEntryDto | null): CustomizeState => changed(c, { detail });
export const actionFailed = (c: CustomizeState, actionError: string | null): CustomizeState => changed(c, { actionError });
