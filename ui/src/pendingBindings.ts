// Commands and records the page uses whose backend is still being built,
// declared by hand in the generated shape. Each leaves this file when the
// generated bindings cover it.
import { call } from './bridge/result';
import type { Result } from './bridge/result';
import type { Rejection } from './bridge/types';
import type { EmptyResp, UiStateDto } from './bindings';

export type CommandResult<T> = Result<T, Rejection>;

// Workspaces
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

// Review packets

// Harness

// Updates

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
