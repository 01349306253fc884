// The Team tab's data for the selected workspace and its transitions: the
// four refreshes, the opened handoff, the pairing steps, and the notices of
// the team actions. Pure: ./useTeam makes the calls.
import type {
  ActivityItemDto,
  HandoffInboxItemDto,
  HandoffOpenResp,
  HandoffSendForReviewResp,
  PairingBeginResp,
  PairingDeviceStatusDto,
  PresenceDeviceDto,
  PresenceListResp,
  ReviewPacketSummaryDto,
} from '../api';
import type { Notice } from '../logic/runtime';
import { sampleActivity, sampleInbox, sampleInvitation, sampleOpenedHandoff, samplePairingDevices, samplePresence } from '../logic/sample';
import type { PageState } from './state';

export type PairingInvitation = Pick<PairingBeginResp, 'channelId' | 'invitationCode' | 'expiresAt'>;

export type TeamActionKind = 'send' | 'open' | 'accept' | 'reject' | 'pairingBegin' | 'pairingApprove';

/** The team action in flight, with the bundle or device it is for. */
export interface TeamAction {
  action: TeamActionKind;
  id: string;
}

export interface TeamState {
  inbox: HandoffInboxItemDto[];
  opened: HandoffOpenResp | null;
  pairingDevices: PairingDeviceStatusDto[];
  invitation: PairingInvitation | null;
  /** 0 to 6: the pairing step reached. */
  pairingStep: number;
  deviceName: string;
  presence: PresenceDeviceDto[];
  viewFreshnessLabel: string;
  sharingLabel: string;
  activity: ActivityItemDto[];
}

export const initialTeam: TeamState = {
  inbox: [],
  opened: null,
  pairingDevices: [],
  invitation: null,
  pairingStep: 0,
  deviceName: 'Quenna Mac',
  presence: [],
  viewFreshnessLabel: 'View is current',
  sharingLabel: 'Review sharing ready',
  activity: [],
};

export const PAIRING_STEPS = ['Invitation', 'Code', 'Device key', 'Host approval', 'Role', 'Trusted'] as const;

function withTeam(s: PageState, change: Partial<TeamState>): PageState {
  return { ...s, team: { ...s.team, ...change } };
}

/** 6 once a device is trusted, 4 while any device waits, else 1. */
export function pairingStepOf(devices: readonly PairingDeviceStatusDto[]): number {
  if (devices.some((d) => d.trustStatus === 'Trusted')) return 6;
  return devices.length > 0 ? 4 : 1;
}

// ---- Refreshes. Without a workspace each empties its data; the preview shows the sample team.

export function teamEmptied(s: PageState): PageState {
  return withTeam(s, {
    inbox: [],
    opened: null,
    pairingDevices: [],
    invitation: null,
    pairingStep: 1,
    presence: [],
    viewFreshnessLabel: 'View freshness unavailable',
    sharingLabel: 'Review sharing unavailable',
    activity: [],
  });
}

export function teamSampled(s: PageState): PageState {
  return withTeam(s, {
    inbox: sampleInbox,
    opened: sampleOpenedHandoff('handoff-sample-intake'),
    pairingDevices: samplePairingDevices,
    invitation: sampleInvitation,
    pairingStep: 4,
    presence: samplePresence,
    viewFreshnessLabel: 'View is current',
    sharingLabel: 'Review sharing ready',
    activity: sampleActivity,
  });
}

/** The opened handoff stays open only while its bundle is still waiting. */
export function inboxRefreshed(s: PageState, items: HandoffInboxItemDto[]): PageState {
  const opened = s.team.opened !== null && items.some((i) => i.bundleId === s.team.opened?.bundleId) ? s.team.opened : null;
  return withTeam(s, { inbox: items, opened });
}

export function pairingRefreshed(s: PageState, devices: PairingDeviceStatusDto[]): PageState {
  return withTeam(s, { pairingDevices: devices, pairingStep: pairingStepOf(devices) });
}

export function presenceRefreshed(s: PageState, answer: PresenceListResp): PageState {
  return withTeam(s, { presence: answer.devices, viewFreshnessLabel: answer.viewFreshnessLabel, sharingLabel: answer.shareStoreStatusLabel });
}

export function activityRefreshed(s: PageState, items: ActivityItemDto[]): PageState {
  return withTeam(s, { activity: items });
}

export const refreshFailureTitles = {
  inbox: 'Team inbox unavailable',
  pairing: 'Pairing status unavailable',
  presence: 'Presence unavailable',
  activity: 'Activity unavailable',
} as const;

// ---- Handoffs.

export function handoffOpened(s: PageState, opened: HandoffOpenResp): PageState {
  return { ...withTeam(s, { opened }), entityTab: 'team' };
}

/** A returned handoff leaves the inbox view (preview) and closes when it was open. */
export function handoffReturned(s: PageState, bundleId: string, removeFromInbox: boolean): PageState {
  const inbox = removeFromInbox ? s.team.inbox.filter((i) => i.bundleId !== bundleId) : s.team.inbox;
  const opened = s.team.opened?.bundleId === bundleId ? null : s.team.opened;
  return withTeam(s, { inbox, opened });
}

/**
 * The packet id an accept names: the opened handoff's first when that is
 * the one accepted, else the inbox item's, else none.
 */
export function acceptPacketId(team: TeamState, bundleId: string): string | null {
  if (team.opened?.bundleId === bundleId) return team.opened.reviewPacketIds[0] ?? null;
  return team.inbox.find((i) => i.bundleId === bundleId)?.reviewPacketId ?? null;
}

/** After an accept: the new packet list, the staged packet selected, the Review tab. */
export function handoffAccepted(s: PageState, packets: ReviewPacketSummaryDto[], stagedId: string | null): PageState {
  return {
    ...s,
    packets,
    selectedPacketId: stagedId ?? s.selectedPacketId,
    entityTab: 'review',
    notice: { tone: 'success', title: 'Review packet ready', detail: `${stagedId ?? 'Accepted handoff'} is ready for review.` },
  };
}

/**
 * The notice of a send: a success only when the backend says it packaged
 * the packet; the stub's "needsReview" says the packet still waits.
 */
export function sendNotice(answer: HandoffSendForReviewResp, packetId: string): Notice {
  if (answer.uiState === 'success' && answer.bundleId) {
    return { tone: 'success', title: 'Handoff prepared', detail: `${answer.bundleId} carries ${answer.packetId}.` };
  }
  return { tone: 'info', title: 'Handoff prepared', detail: `${packetId} is waiting for handoff packaging.` };
}

// ---- Pairing.

export function deviceNameChanged(s: PageState, deviceName: string): PageState {
  return withTeam(s, { deviceName });
}

export function invitationCreated(s: PageState, invitation: PairingInvitation): PageState {
  return withTeam(s, { invitation, pairingStep: 4 });
}

/** Trusted only when the answer names the device and says so; any other answer leaves it as it was. */
export function deviceApproved(s: PageState, deviceId: string, answerDeviceId: string, trustStatus: string): PageState {
  const trusted = answerDeviceId === deviceId && trustStatus === 'Trusted';
  const pairingDevices = s.team.pairingDevices.map((d) => (d.deviceId === deviceId && trusted ? { ...d, trustStatus } : d));
  return withTeam(s, { pairingDevices, pairingStep: trusted ? 6 : s.team.pairingStep });
}

/**
 * The notice of a return, read from the inbox as refreshed after it: the
 * program keeps no record of a returned handoff, so one that is still
 * listed is said to be still waiting rather than returned.
 */
export function returnNotice(team: TeamState, bundleId: string): Notice {
  if (!team.inbox.some((i) => i.bundleId === bundleId)) {
    return { tone: 'info', title: 'Handoff returned', detail: 'Workspace content and review packets were left unchanged.' };
  }
  return {
    tone: 'info',
    title: 'Handoff still waiting',
    detail: `${bundleId} was declined, but the inbox still lists it: nothing records a returned handoff. Workspace content and review packets were left unchanged.`,
  };
}

/**
 * The notice of an approval, read from the pairing status as refreshed
 * after it: pairing keeps no trust, so a device the status does not list as
 * trusted is said to stay as it is, never announced as trusted.
 */
export function approvalNotice(team: TeamState, deviceId: string): Notice {
  const status = team.pairingDevices.find((d) => d.deviceId === deviceId)?.trustStatus ?? null;
  if (status === 'Trusted') return { tone: 'success', title: 'Device trusted', detail: `${deviceId} can send handoffs for review.` };
  const stays = status === null ? 'it is no longer listed' : `it stays ${status}`;
  return { tone: 'info', title: 'Approval not kept', detail: `${deviceId} was approved, but pairing keeps no device trust: ${stays}.` };
}

export function deviceKeptPending(s: PageState, deviceId: string): PageState {
  const pairingDevices = s.team.pairingDevices.map((d) => (d.deviceId === deviceId ? { ...d, trustStatus: 'Pending' } : d));
  return {
    ...withTeam(s, { pairingDevices, pairingStep: 4 }),
    notice: { tone: 'info', title: 'Device left pending', detail: `${deviceId} was not trusted.` },
  };
}
