// Commands and records the page uses whose backend is still being built,
// declared by hand in the generated shape. Each leaves this file when the
// generated bindings cover it.
import { call } from './bridge/result';
import type { Result } from './bridge/result';
import type { Rejection } from './bridge/types';
import type { EmptyResp, PacketReq, UiStateDto } from './bindings';

export type CommandResult<T> = Result<T, Rejection>;

// Workspaces

// Versioning

// Review packets
export type ReviewPacketApplyReq = { packetId: string; groupIds: string[] };
export type ReviewPacketApplyResp = { packetId: string; appliedGroupIds: string[]; uiState: UiStateDto };

// Harness

// Updates

export const reviewPacketApply = (req: ReviewPacketApplyReq): Promise<CommandResult<ReviewPacketApplyResp>> =>
    call('review_packet_apply', { req });
export const reviewPacketApplySelected = (req: ReviewPacketApplyReq): Promise<CommandResult<ReviewPacketApplyResp>> =>
    call('review_packet_apply_selected', { req });
export const reviewPacketDiscard = (req: PacketReq): Promise<CommandResult<EmptyResp>> => call('review_packet_discard', { req });
