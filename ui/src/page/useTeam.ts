import { useEffect, useMemo } from 'react';
import * as api from '../api';
import { sampleInvitation, sampleOpenedHandoff, samplePairingDevices } from '../preview/sample';
import { unwrap } from '../logic/unwrap';
import { deviceLeftPending, handoffAcceptPreviewed, handoffAccepted, handoffShown } from './acrossSlices';
import { packetSelected } from './packets';
import type { PageState } from './state';
import type { PageStore } from './store';
import { useSelect } from './store';
import {
  acceptPacketId,
  activityRefreshed,
  deviceApproved,
  deviceNameChanged,
  handoffReturned,
  inboxRefreshed,
  invitationCreated,
  pairingRefreshed,
  presenceRefreshed,
  refreshFailureTitles,
  returnNotice,
  approvalNotice,
  sendNotice,
  teamEmptied,
  teamSampled,
} from './team';
import type { TeamAction } from './team';

export type TeamCommands = Pick<
  typeof api,
  | 'handoffInboxList'
  | 'handoffOpen'
  | 'handoffAccept'
  | 'handoffReject'
  | 'handoffSendForReview'
  | 'pairingBegin'
  | 'pairingApprove'
  | 'pairingStatus'
  | 'presenceList'
  | 'activityList'
  | 'reviewPacketList'
>;

export type TeamRefresh = keyof typeof refreshFailureTitles;

export interface TeamActions {
  /** The four refreshes for the selected workspace, as the runtime state allows. */
  refreshAll(): Promise<void>;
  refresh(which: TeamRefresh): Promise<void>;
  choosePacket(packetId: string): void;
  setDeviceName(name: string): void;
  send(): void;
  open(bundleId: string): void;
  accept(bundleId: string): void;
  reject(bundleId: string): void;
  createInvitation(): void;
  approve(deviceId: string): void;
  keepPending(deviceId: string): void;
}

/** The packet the send card shows: the selected one when it belongs to the workspace. */
export function sendPacketId(s: Pick<PageState, 'packets' | 'workspaces'>): string | null {
  const packets = s.packets.list.filter((p) => p.workspaceId === s.workspaces.selectedId);
  return packets.find((p) => p.packetId === s.packets.selectedId)?.packetId ?? packets[0]?.packetId ?? null;
}

export function teamActions(store: PageStore, commands: TeamCommands): TeamActions {
  /** Runs the refresh's call for the selected workspace and keeps its answer only while that workspace is still shown. */
  const refresh = async (which: TeamRefresh): Promise<boolean> => {
    const { runtime } = store.state;
    const workspaceId = store.state.workspaces.selectedId;
    if (workspaceId === null) {
      store.updateSlice('team', teamEmptied);
      return true;
    }
    if (runtime === 'preview') {
      store.updateSlice('team', teamSampled);
      return true;
    }
    // While a load runs the data shown stays as it is.
    if (runtime !== 'ready') return false;
    const current = () => store.state.workspaces.selectedId === workspaceId && store.state.runtime === 'ready';
    try {
      switch (which) {
        case 'inbox': {
          const { items } = await unwrap(commands.handoffInboxList({ workspaceId }));
          if (current()) store.updateSlice('team', (t) => inboxRefreshed(t, items));
          return current();
        }
        case 'pairing': {
          const { devices } = await unwrap(commands.pairingStatus({ workspaceId }));
          if (current()) store.updateSlice('team', (t) => pairingRefreshed(t, devices));
          return current();
        }
        case 'presence': {
          const answer = await unwrap(commands.presenceList({ workspaceId }));
          if (current()) store.updateSlice('team', (t) => presenceRefreshed(t, answer));
          return current();
        }
        case 'activity': {
          const { items } = await unwrap(commands.activityList({ workspaceId }));
          if (current()) store.updateSlice('team', (t) => activityRefreshed(t, items));
          return current();
        }
      }
    } catch (error) {
      store.fail(refreshFailureTitles[which], error);
      return false;
    }
  };

  /** One team action at a time; none while a load runs. */
  const act = (marker: TeamAction, body: (ready: boolean) => Promise<void>): void => {
    const { runtime } = store.state;
    if (runtime === 'loading') return;
    void store.withBusy('team', marker, () => body(runtime === 'ready'));
  };

  return {
    refreshAll: async () => {
      await Promise.all((['inbox', 'pairing', 'presence', 'activity'] as const).map(refresh));
    },
    refresh: async (which) => {
      await refresh(which);
    },
    choosePacket: (packetId) => store.updateSlice('packets', (p) => packetSelected(p, packetId)),
    setDeviceName: (name) => store.updateSlice('team', (t) => deviceNameChanged(t, name)),

    send: () => {
      const s = store.state;
      const packetId = sendPacketId(s);
      if (s.workspaces.selectedId === null || packetId === null) {
        store.notify({ tone: 'warning', title: 'Review packet needed', detail: 'Choose a review packet before sending a handoff.' });
        return;
      }
      const workspaceId = s.workspaces.selectedId;
      act({ action: 'send', id: packetId }, async (ready) => {
        if (!ready) {
          store.notify({ tone: 'info', title: 'Handoff prepared', detail: `${packetId} is ready to send in preview mode.` });
          return;
        }
        try {
          const targetDeviceId = store.state.team.opened?.sourceDeviceId ?? null;
          const answer = await unwrap(commands.handoffSendForReview({ workspaceId, packetId, targetDeviceId }));
          store.notify(sendNotice(answer, packetId));
        } catch (error) {
          store.fail('Handoff not prepared', error);
        }
      });
    },

    open: (bundleId) =>
      act({ action: 'open', id: bundleId }, async (ready) => {
        if (!ready) {
          store.update((s) => handoffShown(s, sampleOpenedHandoff(bundleId)));
          return;
        }
        try {
          const opened = await unwrap(commands.handoffOpen({ bundleId }));
          store.update((s) => handoffShown(s, opened));
        } catch (error) {
          store.fail('Handoff not opened', error);
        }
      }),

    accept: (bundleId) =>
      act({ action: 'accept', id: bundleId }, async (ready) => {
        if (!ready) {
          store.update(handoffAcceptPreviewed);
          return;
        }
        try {
          const packetId = acceptPacketId(store.state.team, bundleId);
          const answer = await unwrap(commands.handoffAccept({ bundleId, packetId }));
          const [list] = await Promise.all([unwrap(commands.reviewPacketList({ unitOfWork: null, status: null })), refresh('inbox')]);
          store.update((s) => handoffAccepted(s, list.packets, answer.stagedReviewPacketId ?? packetId));
        } catch (error) {
          store.fail('Handoff not accepted', error);
        }
      }),

    reject: (bundleId) =>
      act({ action: 'reject', id: bundleId }, async (ready) => {
        if (!ready) {
          store.updateSlice('team', (t) => handoffReturned(t, bundleId, true));
          store.notify({ tone: 'info', title: 'Handoff returned', detail: 'Preview mode leaves the workspace unchanged.' });
          return;
        }
        try {
          await unwrap(commands.handoffReject({ bundleId, reason: 'Returned from Team panel' }));
          if (!(await refresh('inbox'))) return;
          store.updateSlice('team', (t) => handoffReturned(t, bundleId, false));
          store.notify(returnNotice(store.state.team, bundleId));
        } catch (error) {
          store.fail('Handoff not returned', error);
        }
      }),

    createInvitation: () => {
      const s = store.state;
      if (s.workspaces.selectedId === null) {
        store.notify({ tone: 'warning', title: 'Workspace needed', detail: 'Open a workspace before pairing a device.' });
        return;
      }
      const displayName = s.team.deviceName.trim();
      if (displayName === '') {
        store.notify({ tone: 'warning', title: 'Device name needed', detail: 'Name the joining device before creating an invitation.' });
        return;
      }
      const workspaceId = s.workspaces.selectedId;
      act({ action: 'pairingBegin', id: workspaceId }, async (ready) => {
        if (!ready) {
          store.updateSlice('team', (t) => invitationCreated(pairingRefreshed(t, samplePairingDevices), sampleInvitation));
          store.notify({ tone: 'info', title: 'Pairing invitation ready', detail: `${sampleInvitation.invitationCode} is ready in preview mode.` });
          return;
        }
        try {
          const { channelId, invitationCode, expiresAt } = await unwrap(commands.pairingBegin({ workspaceId, displayName: s.team.deviceName }));
          await refresh('pairing');
          store.updateSlice('team', (t) => invitationCreated(t, { channelId, invitationCode, expiresAt }));
          store.notify({ tone: 'success', title: 'Pairing invitation ready', detail: `${invitationCode} is waiting for host approval.` });
        } catch (error) {
          store.fail('Pairing not started', error);
        }
      });
    },

    approve: (deviceId) =>
      act({ action: 'pairingApprove', id: deviceId }, async (ready) => {
        if (!ready) {
          store.updateSlice('team', (t) => deviceApproved(t, deviceId, deviceId, 'Trusted'));
          store.notify({ tone: 'success', title: 'Device trusted', detail: `${deviceId} is trusted in preview mode.` });
          return;
        }
        const workspaceId = store.state.workspaces.selectedId;
        if (workspaceId === null) return;
        try {
          await unwrap(commands.pairingApprove({ workspaceId, deviceId, approvedRole: 'Reviewer' }));
          // The status the program keeps decides what the page shows, not the approval's own answer.
          if (!(await refresh('pairing'))) return;
          store.notify(approvalNotice(store.state.team, deviceId));
        } catch (error) {
          store.fail('Pairing not approved', error);
        }
      }),

    keepPending: (deviceId) => store.update((s) => deviceLeftPending(s, deviceId)),
  };
}

/** The Team tab, "Recently new" and the Timeline's activity: refreshed whenever the runtime state or the selected workspace changes. */
export function useTeam(store: PageStore): TeamActions {
  const actions = useMemo(() => teamActions(store, api), [store]);
  const runtime = useSelect(store, (s) => s.runtime);
  const workspaceId = useSelect(store, (s) => s.workspaces.selectedId);
  useEffect(() => {
    void actions.refreshAll();
  }, [actions, runtime, workspaceId]);
  return actions;
}
