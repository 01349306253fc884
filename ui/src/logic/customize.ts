// The Customize view's rules: its sections and status labels, which cards a
// search, a status filter and a sort leave, and the requests a catalog entry
// turns into, with the precondition texts that stop them.
import type { CustomizeCatalogEntryDto, PackageReq, TavrinRunReq } from '../api';
import type { RuntimeState } from './runtime';

export type SectionId = 'skills' | 'tavrins' | 'connectors' | 'packs';
export type StatusFilter = 'all' | 'built-in' | 'available' | 'preview' | 'coming-later';
export type SortOrder = 'recommended' | 'status' | 'name';
export type PackageAction = 'install' | 'update' | 'rollback';

export const SECTIONS: readonly { id: SectionId; label: string; detail: string }[] = [
  { id: 'skills', label: 'Skills', detail: 'Reusable ability blocks' },
  { id: 'tavrins', label: 'Tavrins', detail: 'Guided outcomes' },
  { id: 'connectors', label: 'Connectors', detail: 'Governed access surfaces' },
  { id: 'packs', label: 'Packs', detail: 'Capability bundles' },
];

export const SECTION_NOTES: Record<SectionId, string> = {
  tavrins: 'Tavrins run as version-pinned workflows and stage Review packets before any Apply.',
  connectors: 'Connector setup is not active in this preview.',
  packs: 'Packs add capabilities only. Lifecycle changes stage Review packets.',
  skills: 'Skills are reusable ability blocks, not standalone outcomes.',
};

export const STATUS_FILTERS: readonly { id: StatusFilter; label: string }[] = [
  { id: 'all', label: 'All' },
  { id: 'built-in', label: 'Built-in' },
  { id: 'available', label: 'Available' },
  { id: 'preview', label: 'Preview' },
  { id: 'coming-later', label: 'Coming later' },
];

const STATUSES = new Map<string, { label: string; order: number }>(Object.entries({
  'built-in': { label: 'Built-in', order: 0 },
  available: { label: 'Available', order: 1 },
  preview: { label: 'Preview', order: 2 },
  'coming-later': { label: 'Coming later', order: 3 },
  blocked: { label: 'Blocked', order: 4 },
  installed: { label: 'Installed', order: 4 },
  'update-available': { label: 'Update available', order: 4 },
}));

export function statusLabel(status: string): string {
  return STATUSES.get(status)?.label ?? status;
}

function statusOrder(status: string): number {
  return STATUSES.get(status)?.order ?? 4;
}

export function sectionLabel(section: string): string {
  return SECTIONS.find((s) => s.id === section)?.label ?? section;
}

/** Every text of the entry a search looks through, joined by blanks. */
function searchText(e: CustomizeCatalogEntryDto): string {
  return [e.title, e.subtitle, e.publisher, e.sourceLabel, e.primarySurface, e.status, e.summary, ...e.badges, ...e.capabilities, ...e.related, ...e.examples].join(' ');
}

/** The cards of one section after the search (any case), the status filter and the sort. */
export function visibleEntries(
  entries: readonly CustomizeCatalogEntryDto[],
  view: { section: SectionId; search: string; filter: StatusFilter; sort: SortOrder },
): CustomizeCatalogEntryDto[] {
  const needle = view.search.trim().toLowerCase();
  const shown = entries.filter(
    (e) => e.section === view.section && (view.filter === 'all' || e.status === view.filter) && (needle === '' || searchText(e).toLowerCase().includes(needle)),
  );
  if (view.sort === 'status') return shown.sort((a, b) => statusOrder(a.status) - statusOrder(b.status));
  if (view.sort === 'name') return shown.sort((a, b) => a.title.localeCompare(b.title));
  return shown;
}

/** The shown entry: the chosen card while it is listed, else the first card. */
export function shownEntry(cards: readonly CustomizeCatalogEntryDto[], chosenId: string | null): CustomizeCatalogEntryDto | null {
  return cards.find((e) => e.id === chosenId) ?? cards[0] ?? null;
}

function refField(entry: CustomizeCatalogEntryDto, key: string): string | undefined {
  return entry.canonicalRef.fields.find((f) => f.key === key)?.value;
}

/** The first three dot-separated parts of a version pin, each read as a leading integer; a missing pin is 1.0.0. */
export function versionPin(text: string | undefined): { major: number; minor: number; patch: number } | null {
  const parts = (text ?? '1.0.0').split('.').slice(0, 3);
  const numbers = parts.map((part) => Number.parseInt(part, 10));
  const [major, minor, patch] = numbers;
  if (major === undefined || minor === undefined || patch === undefined || numbers.some(Number.isNaN)) return null;
  return { major, minor, patch };
}

export type Prepared<T> = { ok: true; req: T } | { ok: false; error: string };

const refused = <T>(error: string): Prepared<T> => ({ ok: false, error });

export function tavrinRunRequest(entry: CustomizeCatalogEntryDto, workspaceId: string | null, runtime: RuntimeState, nowMs: number): Prepared<TavrinRunReq> {
  if (workspaceId === null) return refused('Choose a workspace before running a tavrin.');
  if (entry.canonicalRef.refType !== 'tavrin_registry_ref') return refused('Catalog entry is not a tavrin run target.');
  if (runtime !== 'ready') return refused('Tavrin runs require the local desktop runtime.');
  const tavrinId = refField(entry, 'tavrin_id');
  if (tavrinId === undefined) return refused('Catalog entry is missing its tavrin id.');
  const version = versionPin(refField(entry, 'version'));
  if (version === null) return refused('Catalog entry has an invalid version pin.');
  return { ok: true, req: { workspaceId, tavrin: { tavrinId, version }, runId: `customize-${nowMs}` } };
}

/** Rollback goes to `package_rollback`; install and update to `package_install`, an update as "upgrade". */
export function packageRequest(
  entry: CustomizeCatalogEntryDto,
  action: PackageAction,
  workspaceId: string | null,
  runtime: RuntimeState,
): Prepared<{ command: 'packageInstall' | 'packageRollback'; req: PackageReq }> {
  if (workspaceId === null) return refused('Choose a workspace before staging a package Review packet.');
  if (entry.canonicalRef.refType !== 'workspace_package') return refused('Catalog entry is not a workspace package.');
  if (runtime !== 'ready') return refused('Package lifecycle staging requires the local desktop runtime.');
  const packageId = refField(entry, 'package_id');
  if (packageId === undefined) return refused('Catalog entry is missing its package id.');
  const lifecycleAction = action === 'update' ? 'upgrade' : action;
  return { ok: true, req: { command: action === 'rollback' ? 'packageRollback' : 'packageInstall', req: { workspaceId, packageId, lifecycleAction } } };
}

/** The packet a package answer staged; an answer without one is a failure. */
export function stagedPacketId(answer: { reviewPacketId?: string | null }): string {
  if (typeof answer.reviewPacketId !== 'string') throw new Error('Package action did not stage a Review packet.');
  return answer.reviewPacketId;
}

/** What the "Catalog could not load" block shows. */
export function catalogErrorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  if (typeof error === 'object' && error !== null) return JSON.stringify(error);
  return 'The local Customize catalog is not available.';
}
