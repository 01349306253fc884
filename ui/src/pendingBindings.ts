// Commands and records the page uses whose backend is still being built,
// declared by hand in the generated shape. Each leaves this file when the
// generated bindings cover it.
import { call } from './bridge/result';
import type { Result } from './bridge/result';
import type { Rejection } from './bridge/types';

import type { EmptyResp, UiStateDto } from './bindings';
export type CommandResult<T> = Result<T, Rejection>;


// Workspaces
export type WorkspaceSourceModeDto = 'copy-in' | 'reference-in-place';
export type WorkspaceDto = {
  workspaceId: string;
  displayName: string;
  state: string;
  managedPath: string;
  initialCheckpointId: string;
  sourceMode: WorkspaceSourceModeDto;
};
export type WorkspaceListResp = { workspaces: WorkspaceDto[]; uiState: UiStateDto };
export type WorkspaceQuickStartTemplateDto = 'empty' | 'nextjs' | 'riraza';
export type WorkspaceCreateQuickStartReq = {
  workspaceId: string;
  displayName: string;
  parentPath: string;
  template: WorkspaceQuickStartTemplateDto;
};
export type WorkspaceCreateResp = { workspace: WorkspaceDto; uiState: UiStateDto };
export type FileTreeNodeKindDto = 'directory' | 'file';
export type FileTreeNodeDto = { name: string; path: string; kind: FileTreeNodeKindDto; children: FileTreeNodeDto[] };
export type WorkspaceFileTreeReq = { workspaceId: string; maxDepth?: number | null; maxEntries?: number | null };
export type WorkspaceFileTreeResp = { root: FileTreeNodeDto; truncated: boolean; uiState: UiStateDto };
export type WorkspaceReadFileReq = { workspaceId: string; path: string };
export type WorkspaceReadFileKindDto = 'text' | 'binary';
export type WorkspaceReadFileResp = {
  path: string;
  name: string;
  kind: WorkspaceReadFileKindDto;
  text: string | null;
  sizeBytes: number;
  truncated: boolean;
  uiState: UiStateDto;
};
export type WorkspaceRevealPathReq = { workspaceId: string; path: string };
export type WorkspaceOpenExternalReq = { workspaceId: string; app: string };
export type ArchiveWarningDto = 'uncapturedChanges' | 'notFinished' | 'unpushedWork';
export type WorkspaceArchiveReq = { workspaceId: string; label?: string | null };
export type WorkspaceArchiveResp = { archiveId: string; warnings: ArchiveWarningDto[]; uiState: UiStateDto };
export type WorkspaceReclaimReq = { workspaceId: string; label?: string | null };
export type WorkspaceReclaimResp = { archiveId: string; warnings: ArchiveWarningDto[]; uiState: UiStateDto };
export type WorkspaceDeletePermanentlyReq = { workspaceId: string };
export type WorkspaceDeletePermanentlyResp = { warnings: ArchiveWarningDto[]; uiState: UiStateDto };
export type WorkspaceRecoverReq = { workspaceId: string };

// Versioning
export type VersioningSavePointReq = { workspaceId: string; label: string };
export type VersioningRefResp = { refId: string; uiState: UiStateDto };
export type VersioningRestoreReq = { workspaceId: string; checkpointId: string };

// Review packets
export type ReviewPacketChangeGroupDto = {
  groupId: string;
  title: string;
  summary: string;
  changeCount: number;
  targets: string[];
};
export type ReviewPacketCheckDto = { name: string; status: string; detail: string; requiresCheckoff: boolean };
export type ReviewPacketConflictDto = {
  conflictId: string;
  classLabel: string;
  path: string;
  resolved: boolean;
  choicesCount: number;
};
export type ReviewPacketHunkDto = {
  oldStart: number;
  oldLen: number;
  newStart: number;
  newLen: number;
  oldExists: boolean;
  newExists: boolean;
  oldText: string;
  newText: string;
};
export type ReviewPacketFileDiffDto = { path: string; groupIds: string[]; hunks: ReviewPacketHunkDto[] };
export type ReviewPacketSummaryDto = {
  packetId: string;
  status: string;
  sourceKind: string;
  workspaceId: string;
  baseCheckpointId: string;
  currentCheckpointId: string | null;
  stale: boolean;
  applyBlockedReason: string | null;
  applyBlockedCode: string | null;
  appliedGroupIds: string[];
  groupedChanges: ReviewPacketChangeGroupDto[];
  checks: ReviewPacketCheckDto[];
  conflicts: ReviewPacketConflictDto[];
  fileDiffs: ReviewPacketFileDiffDto[];
};
export type ReviewPacketListReq = { unitOfWork?: string | null; status?: string | null };
export type ReviewPacketListResp = { packets: ReviewPacketSummaryDto[]; uiState: UiStateDto };
export type PacketReq = { packetId: string };
export type ReviewPacketApplyReq = { packetId: string; groupIds: string[] };
export type ReviewPacketApplyResp = { packetId: string; appliedGroupIds: string[]; uiState: UiStateDto };

// Updates
export type UpdateIntentDto = 'now' | 'whileIdle';
export type UpdateIntentOutcomeDto = 'pendingIdle' | 'startedOffline';
export type UpdateAvailableDto = {
  version: string;
  title: string;
  summary: string;
  changes: string[];
  offlineOnly: boolean;
};
export type UpdateStatusResp = {
  available: UpdateAvailableDto | null;
  pendingIntent: UpdateIntentDto | null;
  flowStarted: boolean;
  activeRuns: boolean;
  liveUpdaterEnabled: boolean;
  uiState: UiStateDto;
};
export type UpdateIntentReq = { intent: UpdateIntentDto };
export type UpdateIntentResp = {
  intent: UpdateIntentDto;
  outcome: UpdateIntentOutcomeDto;
  status: UpdateStatusResp;
  uiState: UiStateDto;
};

export const workspaceList = (): Promise<CommandResult<WorkspaceListResp>> => call('workspace_list');
export const workspaceCreateQuickStart = (req: WorkspaceCreateQuickStartReq): Promise<CommandResult<WorkspaceCreateResp>> =>
    call('workspace_create_quick_start', { req });
export const workspaceFileTree = (req: WorkspaceFileTreeReq): Promise<CommandResult<WorkspaceFileTreeResp>> =>
    call('workspace_file_tree', { req });
export const workspaceReadFile = (req: WorkspaceReadFileReq): Promise<CommandResult<WorkspaceReadFileResp>> =>
    call('workspace_read_file', { req });
export const workspaceRevealPath = (req: WorkspaceRevealPathReq): Promise<CommandResult<EmptyResp>> =>
    call('workspace_reveal_path', { req });
export const workspaceOpenExternal = (req: WorkspaceOpenExternalReq): Promise<CommandResult<EmptyResp>> =>
    call('workspace_open_external', { req });
export const workspaceArchive = (req: WorkspaceArchiveReq): Promise<CommandResult<WorkspaceArchiveResp>> =>
    call('workspace_archive', { req });
export const workspaceReclaim = (req: WorkspaceReclaimReq): Promise<CommandResult<WorkspaceReclaimResp>> =>
    call('workspace_reclaim', { req });
export const workspaceDeletePermanently = (
    req: WorkspaceDeletePermanentlyReq,
  ): Promise<CommandResult<WorkspaceDeletePermanentlyResp>> => call('workspace_delete_permanently', { req });
export const workspaceRecover = (req: WorkspaceRecoverReq): Promise<CommandResult<EmptyResp>> =>
    call('workspace_recover', { req });
export const versioningCreateSavePoint = (req: VersioningSavePointReq): Promise<CommandResult<VersioningRefResp>> =>
    call('versioning_create_save_point', { req });
export const versioningRestore = (req: VersioningRestoreReq): Promise<CommandResult<EmptyResp>> =>
    call('versioning_restore', { req });
export const reviewPacketList = (req: ReviewPacketListReq): Promise<CommandResult<ReviewPacketListResp>> =>
    call('review_packet_list', { req });
export const reviewPacketApply = (req: ReviewPacketApplyReq): Promise<CommandResult<ReviewPacketApplyResp>> =>
    call('review_packet_apply', { req });
export const reviewPacketApplySelected = (req: ReviewPacketApplyReq): Promise<CommandResult<ReviewPacketApplyResp>> =>
    call('review_packet_apply_selected', { req });
export const reviewPacketDiscard = (req: PacketReq): Promise<CommandResult<EmptyResp>> => call('review_packet_discard', { req });
export const updateStatus = (): Promise<CommandResult<UpdateStatusResp>> => call('update_status');
export const updateSubmitIntent = (req: UpdateIntentReq): Promise<CommandResult<UpdateIntentResp>> =>
    call('update_submit_intent', { req });
