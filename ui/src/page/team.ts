// The Team tab's data for the selected workspace and its transitions, each a
// function of the slice alone: the four refreshes, the opened handoff, the
// pairing steps, and the notices of the team actions. Pure: ./useTeam makes
// the calls, ./state puts the slice into the page state, and ./acrossSlices has
// the steps that also change the rest of the page.
import type {
  ActivityItemDto,
  HandoffInboxItemDto,
  HandoffOpenResp,
  HandoffSendForReviewResp,
  PairingBeginResp,
  PairingDeviceStatusDto,
  PresenceDeviceDto,
  PresenceListResp,
} from '../api';
import type { Notice } from '../logic/runtime';
import { sampleActivity, sampleInbox, sampleInvitation, sampleOpenedHandoff, samplePairingDevices, samplePresence } from '../preview/sample';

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

/** 6 once a device is trusted, 4 while any device waits, else 1. */
export function pairingStepOf(devices: readonly PairingDeviceStatusDto[]): number {
  if (devices.some((d) => d.trustStatus === 'Trusted')) return 6;
  return devices.length > 0 ? 4 : 1;
}

// ---- Refreshes. Without a workspace each empties its data; the preview shows the sample team.

export function teamEmptied(t: TeamState): TeamState {
  return {
    ...t,
    inbox: [],
    opened: null,
    pairingDevices: [],
    invitation: null,
    pairingStep: 1,
    presence: [],
    viewFreshnessLabel: 'View freshness unavailable',
    sharingLabel: 'Review sharing unavailable',
    activity: [],
  };
}

export function teamSampled(t: TeamState): TeamState {
  return {
    ...t,
    inbox: sampleInbox,
    opened: sampleOpenedHandoff('handoff-sample-intake'),
    pairingDevices: samplePairingDevices,
    invitation: sampleInvitation,
    pairingStep: 4,
    presence: samplePresence,
    viewFreshnessLabel: 'View is current',
    sharingLabel: 'Review sharing ready',
    activity: sampleActivity,
  };
}

/** The opened handoff stays open only while its bundle is still waiting. */
export function inboxRefreshed(t: TeamState, items: HandoffInboxItemDto[]): TeamState {
  const opened = t.opened !== null && items.some((i) => i.bundleId === t.opened?.bundleId) ? t.opened : null;
  return { ...t, inbox: items, opened };
}

export function pairingRefreshed(t: TeamState, devices: PairingDeviceStatusDto[]): TeamState {
  return { ...t, pairingDevices: devices, pairingStep: pairingStepOf(devices) };
}

export function presenceRefreshed(t: TeamState, answer: PresenceListResp): TeamState {
  return { ...t, presence: answer.devices, viewFreshnessLabel: answer.viewFreshnessLabel, sharingLabel: answer.shareStoreStatusLabel };
}

export function activityRefreshed(t: TeamState, items: ActivityItemDto[]): TeamState {
  return { ...t, activity: items };
}

export const refreshFailureTitles = {
  inbox: 'Team inbox unavailable',
  pairing: 'Pairing status unavailable',
  presence: 'Presence unavailable',
  activity: 'Activity unavailable',
} as const;

// ---- Handoffs.

export function handoffOpened(t: TeamState, opened: HandoffOpenResp): TeamState {
  return { ...t, opened };
}

/** A returned handoff leaves the inbox view (preview) and closes when it was open. */
export function handoffReturned(t: TeamState, bundleId: string, removeFromInbox: boolean): TeamState {
  const inbox = removeFromInbox ? t.inbox.filter((i) => i.bundleId !== bundleId) : t.inbox;
  const opened = t.opened?.bundleId === bundleId ? null : t.opened;
  return { ...t, inbox, opened };
}

/**
 * The packet id an accept names: the opened handoff's first when that is
 * the one accepted, else the inbox item's, else none.
 */
export function acceptPacketId(team: TeamState, bundleId: string): string | null {
  if (team.opened?.bundleId === bundleId) return team.opened.reviewPacketIds[0] ?? null;
  return team.inbox.find((i) => i.bundleId === bundleId)?.reviewPacketId ?? null;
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

export function deviceNameChanged(t: TeamState, deviceName: string): TeamState {
  return { ...t, deviceName };
}

export function invitationCreated(t: TeamState, invitation: PairingInvitation): TeamState {
  return { ...t, invitation, pairingStep: 4 };
}

/** Trusted only when the answer names the device and says so; any other answer leaves it as it was. */
export function deviceApproved(t: TeamState, deviceId: string, answerDeviceId: string, trustStatus: string): TeamState {
  const trusted = answerDeviceId === deviceId && trustStatus === 'Trusted';
  const pairingDevices = t.pairingDevices.map((d) => (d.deviceId === deviceId && trusted ? { ...d, trustStatus } : d));
  return { ...t, pairingDevices, pairingStep: trusted ? 6 : t.pairingStep };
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

export function deviceKeptPending(t: TeamState, deviceId: string): TeamState {
  const pairingDevices = t.pairingDevices.map((d) => (d.deviceId === deviceId ? { ...d, trustStatus: 'Pending' } : d));
  return { ...t, pairingDevices, pairingStep: 4 };
}

export function keptPendingNotice(deviceId: string): Notice {
  return { tone: 'info', title: 'Device left pending', detail: `${deviceId} was not trusted.` };
}
