// Whole run, packet and catalog records for tests, with the fields a test names laid
// over plain defaults.
import type { CustomizeCatalogEntryDto, ReviewPacketSummaryDto, WorkerRunDto } from '../api';

export const runRecord = (change: Partial<WorkerRunDto> = {}): WorkerRunDto => ({
  workspaceId: 'sample-workspace',
  harnessId: 'claude-code',
  modelId: 'claude-fable-5',
  runMode: 'plan',
  effort: 'high',
  threadId: 't1',
  runId: 'r1',
  title: `title ${change.runId ?? 'r1'}`,
  state: 'completed',
  active: false,
  startedAtMs: 0,
  liveRuntime: false,
  eventChannel: '',
  events: [],
  closeout: null,
  ...change,
});

export const packetRecord = (change: Partial<ReviewPacketSummaryDto> = {}): ReviewPacketSummaryDto => ({
  packetId: 'packet-1',
  status: 'ready_for_review',
  sourceKind: 'tavrin_run',
  workspaceId: 'w',
  baseCheckpointId: '',
  currentCheckpointId: null,
  stale: false,
  applyBlockedReason: null,
  applyBlockedCode: null,
  appliedGroupIds: [],
  groupedChanges: [
    { groupId: 'g1', title: 'One', summary: 's', changeCount: 1, targets: [] },
    { groupId: 'g2', title: 'Two', summary: 's', changeCount: 2, targets: [] },
  ],
  checks: [],
  conflicts: [],
  fileDiffs: [],
  ...change,
});

/** A catalog entry of a pack, with its package id "pkg-" + its id unless changed. */
export function catalogEntry(id: string, change: Partial<CustomizeCatalogEntryDto> = {}): CustomizeCatalogEntryDto {
  return {
    id,
    kind: 'pack',
    section: 'packs',
    title: id,
    subtitle: '',
    publisher: '',
    status: 'available',
    summary: '',
    examples: [],
    capabilities: [],
    related: [],
    channel: 'bundled',
    sourceLabel: '',
    primarySurface: '',
    badges: [],
    canonicalRef: { refType: 'workspace_package', fields: [{ key: 'package_id', value: `pkg-${id}` }] },
    provenance: { source: 's', decisions: [] },
    guards: [],
    ...change,
  };
}
