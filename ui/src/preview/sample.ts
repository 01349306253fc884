// The built-in data set the page shows, read-only, when no local runtime has
// answered it. Once a program has given the page its data, a lost program
// keeps that data shown (../page/useRuntimeLink.ts) and this set never
// takes its place.
import type {
  ActivityItemDto,
  FileTreeNodeDto,
  HandoffInboxItemDto,
  HandoffOpenResp,
  PairingBeginResp,
  PairingDeviceStatusDto,
  PresenceDeviceDto,
  ReviewPacketSummaryDto,
  RunStateDto,
  TabularCellDto,
  TabularReviewGridDto,
  WorkerRunDto,
  WorkspaceDto,
} from '../api';

export const SAMPLE_WORKSPACE_ID = 'sample-workspace';

const sampleWorkspace = (
  workspaceId: string,
  displayName: string,
  state: string,
  initialCheckpointId: string,
): WorkspaceDto => ({
  workspaceId,
  displayName,
  state,
  managedPath: `~/Tavrins/${displayName}`,
  initialCheckpointId,
  sourceMode: 'copy-in',
});

export const sampleWorkspaces: WorkspaceDto[] = [
  sampleWorkspace('sample-workspace', 'Sample workspace', 'active', 'checkpoint-sample-initial'),
  sampleWorkspace('onboarding-notes', 'Onboarding notes', 'draft', 'checkpoint-onboarding-initial'),
  sampleWorkspace('quarterly-review', 'Quarterly review', 'applied', 'checkpoint-quarterly-initial'),
];

const conflictClasses = ['Text overlap', 'Date mismatch', 'Party name', 'Clause order', 'Amount differs', 'Citation'];

export const samplePackets: ReviewPacketSummaryDto[] = [
  {
    packetId: 'packet-intake-summary',
    status: 'ready_for_review',
    sourceKind: 'tavrin_run',
    workspaceId: SAMPLE_WORKSPACE_ID,
    baseCheckpointId: 'checkpoint-sample-initial',
    currentCheckpointId: 'checkpoint-sample-initial',
    stale: false,
    applyBlockedReason: null,
    applyBlockedCode: null,
    appliedGroupIds: [],
    groupedChanges: [
      {
        groupId: 'intake-summary',
        title: 'Intake summary',
        summary: 'Summarises the client interview',
        changeCount: 3,
        targets: ['notes/intake-summary.md'],
      },
      {
        groupId: 'open-questions',
        title: 'Open questions',
        summary: 'Questions for the next call',
        changeCount: 2,
        targets: ['notes/open-questions.md'],
      },
    ],
    checks: [
      { name: 'Citations resolve', status: 'passed', detail: 'All 4 citations point to workspace files', requiresCheckoff: false },
      { name: 'Names match the file', status: 'passed', detail: 'Party names agree with the matter sheet', requiresCheckoff: false },
    ],
    conflicts: [],
    fileDiffs: [
      {
        path: 'notes/intake-summary.md',
        groupIds: ['intake-summary'],
        hunks: [
          {
            oldStart: 1,
            oldLen: 0,
            newStart: 1,
            newLen: 3,
            oldExists: false,
            newExists: true,
            oldText: '',
            newText: '# Intake summary\nClient: Meyer GmbH\nMatter: lease termination\n',
          },
        ],
      },
      {
        path: 'notes/open-questions.md',
        groupIds: ['open-questions'],
        hunks: [
          {
            oldStart: 1,
            oldLen: 2,
            newStart: 1,
            newLen: 3,
            oldExists: true,
            newExists: true,
            oldText: '# Open questions\n- Notice period?\n',
            newText: '# Open questions\n- Notice period agreed in the lease?\n- Deposit returned?\n',
          },
        ],
      },
    ],
  },
  {
    packetId: 'packet-context-notes',
    status: 'ready_for_review',
    sourceKind: 'handoff',
    workspaceId: SAMPLE_WORKSPACE_ID,
    baseCheckpointId: 'checkpoint-sample-initial',
    currentCheckpointId: 'checkpoint-sample-initial',
    stale: false,
    applyBlockedReason: 'Conflicts need choices',
    applyBlockedCode: 'conflicts_need_choices',
    appliedGroupIds: [],
    groupedChanges: [
      {
        groupId: 'context-facts',
        title: 'Context facts',
        summary: 'Facts taken from the correspondence',
        changeCount: 4,
        targets: ['context/facts.md'],
      },
      {
        groupId: 'timeline',
        title: 'Timeline',
        summary: 'Dates of the notice and the reply',
        changeCount: 2,
        targets: ['context/timeline.md'],
      },
    ],
    checks: [
      { name: 'Dates are consistent', status: 'passed', detail: 'Timeline agrees with the letters', requiresCheckoff: false },
      {
        name: 'Lawyer checkoff',
        status: 'needs_human_checkoff',
        detail: 'A lawyer confirms the facts before they enter the file',
        requiresCheckoff: true,
      },
    ],
    conflicts: conflictClasses.map((classLabel, i) => ({
      conflictId: `conflict-${i + 1}`,
      classLabel,
      path: i % 2 === 0 ? 'context/facts.md' : 'context/timeline.md',
      resolved: i === 0,
      choicesCount: 2 + (i % 2),
    })),
    fileDiffs: [
      {
        path: 'context/facts.md',
        groupIds: ['context-facts'],
        hunks: [
          {
            oldStart: 1,
            oldLen: 2,
            newStart: 1,
            newLen: 4,
            oldExists: true,
            newExists: true,
            oldText: '# Facts\n- Lease signed 2019\n',
            newText: '# Facts\n- Lease signed 2019\n- Notice sent 3 March\n- Reply due within 14 days\n',
          },
        ],
      },
      {
        path: 'context/timeline.md',
        groupIds: ['timeline'],
        hunks: [
          {
            oldStart: 1,
            oldLen: 0,
            newStart: 1,
            newLen: 2,
            oldExists: false,
            newExists: true,
            oldText: '',
            newText: '2024-03-03 Notice sent\n2024-03-17 Reply due\n',
          },
        ],
      },
    ],
  },
];

const runStates: [RunStateDto, string, string | null][] = [
  ['created', 'Draft the engagement letter', null],
  ['inProgress', 'Summarise the intake interview', null],
  ['waitingForApproval', 'Rename the scanned letters', null],
  ['completed', 'Collect open questions', 'Open questions collected for review.'],
  ['interrupted', 'Compare lease versions', 'Stopped before the comparison finished.'],
  ['failed', 'Check citation formats', 'The citation check could not read one file.'],
  ['noChanges', 'Look for missing signatures', 'Every document is signed; nothing to change.'],
];

export const sampleRuns: WorkerRunDto[] = runStates.map(([state, title, summary], i) => ({
  workspaceId: SAMPLE_WORKSPACE_ID,
  harnessId: 'claude-code',
  modelId: 'claude-fable-5',
  runMode: 'plan',
  effort: 'high',
  threadId: `thread-sample-${i + 1}`,
  runId: `run-sample-${i + 1}`,
  title,
  state,
  active: state === 'inProgress' || state === 'waitingForApproval' || state === 'created',
  startedAtMs: 1_717_000_000_000 + i * 60_000,
  liveRuntime: false,
  eventChannel: `harness://claude-run-sample-${i + 1}/events`,
  events: [],
  closeout:
    summary === null
      ? null
      : {
          summary,
          resultText: null,
          durationMs: 42_000 + i * 1000,
          costMicroUsd: null,
          reviewPacketId: state === 'completed' ? 'packet-intake-summary' : null,
        },
}));

const file = (path: string): FileTreeNodeDto => ({
  name: path.slice(path.lastIndexOf('/') + 1),
  path,
  kind: 'file',
  children: [],
});

const folder = (path: string, children: FileTreeNodeDto[]): FileTreeNodeDto => ({
  name: path.slice(path.lastIndexOf('/') + 1),
  path,
  kind: 'directory',
  children,
});

export const sampleFileTree: FileTreeNodeDto = folder('', [
  folder('context', [file('context/facts.md'), file('context/timeline.md')]),
  folder('correspondence', [file('correspondence/notice-2024-03-03.pdf'), file('correspondence/reply-draft.md')]),
  folder('notes', [file('notes/open-questions.md')]),
  file('README.md'),
]);
sampleFileTree.name = 'Sample workspace';

export function sampleFileText(path: string): string {
  return `Sample preview of ${path}\n\nThis file belongs to the built-in sample workspace. Connect the local runtime to see real files.\n`;
}

// The sample team: one handoff waiting for the sample workspace, one device
// answering an invitation, two teammates present and two activity entries.
export const sampleInbox: HandoffInboxItemDto[] = [
  { bundleId: 'handoff-sample-intake', sourceDeviceId: 'device-quenna-mac', reviewPacketId: 'packet-intake-summary', status: 'ready_for_review' },
];

export function sampleOpenedHandoff(bundleId: string): HandoffOpenResp {
  return {
    bundleId,
    workspaceId: SAMPLE_WORKSPACE_ID,
    sourceDeviceId: 'device-quenna-mac',
    reviewPacketIds: ['packet-intake-summary'],
    checkpointCount: 1,
    uiState: 'success',
  };
}

export const samplePairingDevices: PairingDeviceStatusDto[] = [{ deviceId: 'device-quenna-mac', displayName: 'Quenna Mac', trustStatus: 'Pending' }];

export const sampleInvitation: Pick<PairingBeginResp, 'channelId' | 'invitationCode' | 'expiresAt'> = { channelId: 'pairing-channel-quenna-mac', invitationCode: '950-271', expiresAt: '2700000' };

export const samplePresence: PresenceDeviceDto[] = [
  {
    deviceId: 'device-quenna-mac',
    displayName: 'Quenna Mac',
    status: 'waiting_for_packet',
    lastSeenLabel: 'current',
    advisoryLeaseLabel: 'Waiting on Review packet',
    shareStoreStatusLabel: 'Review sharing ready',
    waitingPacketId: 'packet-intake-summary',
  },
  {
    deviceId: 'device-dobrin-win',
    displayName: 'Dobrin Windows',
    status: 'online',
    lastSeenLabel: 'current',
    advisoryLeaseLabel: 'Available for review',
    shareStoreStatusLabel: 'Review sharing ready',
    waitingPacketId: null,
  },
];

export const sampleActivity: ActivityItemDto[] = [
  { auditEventId: 'audit-sample-current', summary: 'Team view current at cursor-sample', packetId: null },
  { auditEventId: 'audit-sample-waiting', summary: 'Quenna Mac is waiting for packet-intake-summary', packetId: 'packet-intake-summary' },
];

type SampleCell = [column: string, value: string | null, citation: string | null, sureness: string, run: string, gate: string];

const gridColumns: [id: string, label: string, answerType: string, criticality: string][] = [
  ['col-parties', 'Parties', 'text', 'material'],
  ['col-scope', 'License scope', 'text', 'material'],
  ['col-exclusive', 'Exclusivity', 'boolean', 'material'],
  ['col-fees', 'License fees', 'currency', 'critical'],
  ['col-language', 'Contract language', 'text', 'critical'],
];

const gridQuotes: Record<string, [quote: string, locator: string]> = {
  C001: ['A GmbH / B Ltd', 'page 1, clause 1'],
  C014: ['worldwide, field X', 'page 3, clause 4'],
  C047: ['6% net revenue', 'page 8, clause 12'],
  C031: ['German language controls', 'page 10, clause 16'],
  C002: ['C AG / D Inc', 'page 1, clause 1'],
  C052: ['4% plus minimum license', 'page 9, clause 13'],
  C018: ['field Y only', 'page 4, clause 5'],
  C061: ['8% net revenue', 'page 8, clause 12'],
};

function sampleCell(rowId: string, current: boolean, [columnId, value, citationId, surenessLabel, runState, gateStatus]: SampleCell): TabularCellDto {
  const quoted = citationId === null ? undefined : gridQuotes[citationId];
  return {
    rowId,
    columnId,
    value,
    citationId,
    surenessLabel,
    runState,
    gateStatus,
    criticality: gridColumns.find(([id]) => id === columnId)?.[3] ?? 'material',
    sourceHashCurrent: current,
    quote: quoted?.[0] ?? null,
    locator: quoted?.[1] ?? null,
    reasoning: 'Sample extraction shown in preview mode.',
  };
}

const gridRows: [rowId: string, name: string, current: boolean, cells: SampleCell[]][] = [
  ['row-license-a', 'License_A.pdf', true, [
    ['col-parties', 'A GmbH / B Ltd', 'C001', 'high', 'done', 'confirmed'],
    ['col-scope', 'worldwide, field X', 'C014', 'medium', 'done', 'pending'],
    ['col-exclusive', 'Yes', 'C021', 'high', 'done', 'pending'],
    ['col-fees', '6% EUR', 'C047', 'medium', 'done', 'confirmed'],
    ['col-language', 'German', 'C031', 'high', 'done', 'confirmed'],
  ]],
  ['row-license-b', 'License_B.pdf', true, [
    ['col-parties', 'C AG / D Inc', 'C002', 'high', 'done', 'pending'],
    ['col-scope', null, null, 'low', 'done', 'gap'],
    ['col-exclusive', 'No', 'C040', 'medium', 'done', 'corrected'],
    ['col-fees', '4% EUR', 'C052', 'low', 'done', 'rejected'],
    ['col-language', null, null, 'low', 'error', 'pending'],
  ]],
  ['row-license-c', 'License_C.pdf', false, [
    ['col-parties', 'E SE / F LLC', 'C003', 'high', 'done', 'pending'],
    ['col-scope', 'C018 re-extract required', 'C018', 'medium', 'stale', 'pending'],
    ['col-exclusive', null, null, 'low', 'running', 'pending'],
    ['col-fees', '8% EUR', 'C061', 'high', 'done', 'pending'],
    ['col-language', 'German', 'C034', 'high', 'done', 'pending'],
  ]],
];

/** The preview's review grid: three licenses, every run state and gate status. */
export const sampleGrid: TabularReviewGridDto = {
  gridId: 'grid-license-portfolio',
  workspaceId: SAMPLE_WORKSPACE_ID,
  title: 'License portfolio',
  subtitle: 'License agreements - portfolio',
  gate: {
    confirmedCritical: 2,
    totalCritical: 6,
    exportReady: false,
    blockedReasons: ['4 critical cells need individual checkoff', 'Preview export stays gated outside the desktop runtime'],
  },
  columns: gridColumns.map(([columnId, label, answerType, criticality]) => ({ columnId, label, answerType, criticality })),
  rows: gridRows.map(([rowId, documentName, current, cells]) => ({
    rowId,
    documentId: rowId.replace('row-', 'doc-'),
    documentName,
    sourceHash: `hash-${rowId.replace('row-', '')}`,
    sourceHashCurrent: current,
    cells: cells.map((c) => sampleCell(rowId, current, c)),
  })),
  templates: [{ templateId: 'template-license-basic', name: 'License agreement review', columnCount: 4 }],
  observations: [
    { observationId: 'obs-fee-spread', label: 'Fee spread', detail: 'Fees range from 4% to 8%; only confirmed values can leave the grid.', rowId: 'row-license-a', columnId: 'col-fees', citationId: 'C047' },
    { observationId: 'obs-source-change', label: 'Source changed', detail: 'License_C scope needs a fresh source hash check before export.', rowId: 'row-license-c', columnId: 'col-scope', citationId: 'C018' },
  ],
};
