import { describe, expect, it, vi } from 'vitest';
import type { CommandResult, HandoffOpenResp } from '../api';
import { ok, packet, readyState, refused, ws } from './fixtures';
import { PageStore } from './store';
import { initialTeam } from './team';
import { teamActions } from './useTeam';
import type { TeamCommands, TeamRefresh } from './useTeam';

const opened: HandoffOpenResp = { bundleId: 'handoff-f02', workspaceId: 'a', sourceDeviceId: 'device-owner', reviewPacketIds: ['packet-f02'], checkpointCount: 1, uiState: 'success' };

function commands(change: Partial<TeamCommands> = {}): TeamCommands {
  return {
    handoffInboxList: vi.fn(() => ok({ items: [{ bundleId: 'handoff-f02', sourceDeviceId: 'device-owner', reviewPacketId: 'packet-f02', status: 'ready_for_review' }], uiState: 'success' as const })),
    handoffOpen: vi.fn(() => ok(opened)),
    handoffAccept: vi.fn(() => ok({ bundleId: 'handoff-f02', stagedReviewPacketId: 'packet-f02', uiState: 'needsReview' as const })),
    handoffReject: vi.fn(() => ok({ bundleId: 'handoff-f02', uiState: 'success' as const })),
    handoffSendForReview: vi.fn(() => ok({ bundleId: 'pending-handoff-bundle:p1', packetId: 'p1', uiState: 'needsReview' as const })),
    pairingBegin: vi.fn(() => ok({ channelId: 'pairing-channel-quenna-mac', invitationCode: '950-271', expiresAt: '2700000', uiState: 'success' as const })),
    pairingApprove: vi.fn(() => ok({ deviceId: 'device-quenna-mac', trustStatus: 'Trusted', uiState: 'success' as const })),
    pairingStatus: vi.fn(() => ok({ devices: [{ deviceId: 'device-quenna-mac', displayName: 'Quenna Mac', trustStatus: 'Pending' }], uiState: 'success' as const })),
    presenceList: vi.fn(() => ok({ devices: [], viewFreshnessLabel: 'View is current', shareStoreStatusLabel: 'Review sharing ready', uiState: 'idle' as const })),
    activityList: vi.fn(() => ok({ items: [{ auditEventId: 'e1', summary: 'S', packetId: null }], uiState: 'success' as const })),
    reviewPacketList: vi.fn(() => ok({ packets: [packet('p1', 'a'), packet('packet-f02', 'a')], uiState: 'success' as const })),
    ...change,
  };
}

function setup(change: Partial<TeamCommands> = {}, runtime: 'ready' | 'preview' | 'loading' = 'ready') {
  const store = new PageStore(readyState([ws('a')], { runtime, packets: { list: [packet('p1', 'a')] } }));
  const calls = commands(change);
  return { store, calls, team: teamActions(store, calls) };
}

describe('team refreshes', () => {
  it('fill the team data for the selected workspace', async () => {
    const { store, calls, team } = setup();
    await team.refreshAll();
    expect(calls.handoffInboxList).toHaveBeenCalledWith({ workspaceId: 'a' });
    expect(store.state.team.inbox).toHaveLength(1);
    expect(store.state.team.pairingStep).toBe(4);
    expect(store.state.team.activity).toEqual([{ auditEventId: 'e1', summary: 'S', packetId: null }]);
    expect(store.state.notice).toBeNull();
  });

  it.each([
    ['inbox', { handoffInboxList: () => refused('forbidden') }, 'Team inbox unavailable', 'forbidden'],
    ['pairing', { pairingStatus: () => refused('notFound') }, 'Pairing status unavailable', 'notFound'],
    ['presence', { presenceList: () => Promise.resolve({ status: 'error' as const, error: { kind: 'internal', message: 'store error: x' } }) }, 'Presence unavailable', 'store error: x'],
    ['activity', { activityList: () => refused('gateBlocked') }, 'Activity unavailable', 'gateBlocked'],
  ] as const)('a failed %s refresh shows its notice and keeps the data', async (which, change, title, detail) => {
    const { store, team } = setup(change as Partial<TeamCommands>);
    store.update((s) => ({ ...s, team: { ...s.team, activity: [{ auditEventId: 'kept', summary: 'K', packetId: null }] } }));
    await team.refresh(which as TeamRefresh);
    expect(store.state.notice).toEqual({ tone: 'error', title, detail });
    expect(store.state.team.activity[0]?.auditEventId).toBe('kept');
  });

  it('show the sample team in preview, keep the data while loading, and empty without a workspace', async () => {
    const preview = setup({}, 'preview');
    await preview.team.refreshAll();
    expect(preview.store.state.team.pairingStep).toBe(4);
    expect(preview.store.state.team.opened).not.toBeNull();
    expect(preview.calls.handoffInboxList).not.toHaveBeenCalled();

    const loading = setup({}, 'loading');
    loading.store.update((s) => ({ ...s, team: { ...initialTeam, activity: [{ auditEventId: 'kept', summary: 'K', packetId: null }] } }));
    await loading.team.refreshAll();
    expect(loading.store.state.team.activity[0]?.auditEventId).toBe('kept');
    expect(loading.calls.activityList).not.toHaveBeenCalled();

    loading.store.update((s) => ({ ...s, workspaces: { ...s.workspaces, selectedId: null }, runtime: 'ready' }));
    await loading.team.refreshAll();
    expect(loading.store.state.team.activity).toEqual([]);
    expect(loading.store.state.team.sharingLabel).toBe('Review sharing unavailable');
  });
});

describe('team actions', () => {
  it('accept sends the opened handoff packet id, lists packets and selects the staged one in Review', async () => {
    const { store, calls, team } = setup();
    team.open('handoff-f02');
    await vi.waitFor(() => expect(store.state.team.opened).toEqual(opened));
    expect(store.state.entityTab).toBe('team');
    team.accept('handoff-f02');
    await vi.waitFor(() => expect(store.state.notice?.title).toBe('Review packet ready'));
    expect(calls.handoffAccept).toHaveBeenCalledWith({ bundleId: 'handoff-f02', packetId: 'packet-f02' });
    expect(store.state.notice?.detail).toBe('Its changes are ready for review in the Review tab.');
    expect(store.state.entityTab).toBe('review');
    expect(store.state.packets.selectedId).toBe('packet-f02');
    expect(store.state.packets.list.map((p) => p.packetId)).toEqual(['p1', 'packet-f02']);
  });

  it('a failed accept says so and leaves the packets', async () => {
    const { store, calls, team } = setup({ handoffAccept: () => refused('conflict') });
    team.accept('handoff-f02');
    await vi.waitFor(() => expect(store.state.notice).toEqual({ tone: 'error', title: 'Handoff not accepted', detail: 'conflict' }));
    expect(calls.reviewPacketList).not.toHaveBeenCalled();
  });

  it('send gives the stub information notice with the selected packet', async () => {
    const { store, calls, team } = setup();
    team.send();
    await vi.waitFor(() => expect(store.state.notice).toEqual({ tone: 'info', title: 'Handoff prepared', detail: 'p1 is waiting for handoff packaging.' }));
    expect(calls.handoffSendForReview).toHaveBeenCalledWith({ workspaceId: 'a', packetId: 'p1', targetDeviceId: null });
  });

  it('an invitation moves pairing to step 4', async () => {
    const { store, calls, team } = setup();
    team.createInvitation();
    await vi.waitFor(() => expect(store.state.notice?.title).toBe('Pairing invitation ready'));
    expect(calls.pairingBegin).toHaveBeenCalledWith({ workspaceId: 'a', displayName: 'Quenna Mac' });
    expect(store.state.team.invitation?.invitationCode).toBe('950-271');
    expect(store.state.team.pairingStep).toBe(4);
  });

  // What an approval shows is what the pairing status keeps afterwards, whatever the approval answered.
  it.each([
    ['Pending', 'Approval not kept', 'device-quenna-mac was approved, but pairing keeps no device trust: it stays Pending.', 4],
    ['Trusted', 'Device trusted', 'device-quenna-mac can send handoffs for review.', 6],
  ])('an approval kept as %s says "%s"', async (kept, title, detail, step) => {
    const devices = [{ deviceId: 'device-quenna-mac', displayName: 'Quenna Mac', trustStatus: kept }];
    const { store, calls, team } = setup({ pairingStatus: vi.fn(() => ok({ devices, uiState: 'success' as const })) });
    team.approve('device-quenna-mac');
    await vi.waitFor(() => expect(store.state.notice).toMatchObject({ title, detail }));
    expect(calls.pairingApprove).toHaveBeenCalledWith({ workspaceId: 'a', deviceId: 'device-quenna-mac', approvedRole: 'Reviewer' });
    expect(store.state.team.pairingDevices[0]?.trustStatus).toBe(kept);
    expect(store.state.team.pairingStep).toBe(step);
  });

  // A return is announced only when the refreshed inbox no longer lists the handoff.
  it.each([
    ['still lists it', undefined, 'Handoff still waiting', 1],
    ['no longer lists it', vi.fn(() => ok({ items: [], uiState: 'idle' as const })), 'Handoff returned', 0],
  ])('a return whose refreshed inbox %s says "%s"', async (_name, handoffInboxList, title, waiting) => {
    const { store, calls, team } = setup(handoffInboxList ? { handoffInboxList } : {});
    await team.refresh('inbox');
    team.reject('handoff-f02');
    await vi.waitFor(() => expect(store.state.notice?.title).toBe(title));
    expect(calls.handoffReject).toHaveBeenCalledWith({ bundleId: 'handoff-f02', reason: 'Returned from Team panel' });
    expect(store.state.team.inbox).toHaveLength(waiting);
  });

  it('a blank device name stops the invitation before any call', () => {
    const { store, calls, team } = setup();
    team.setDeviceName('   ');
    team.createInvitation();
    expect(store.state.notice?.title).toBe('Device name needed');
    expect(calls.pairingBegin).not.toHaveBeenCalled();
  });

  it('a second team action is ignored while one runs, and none runs while loading', async () => {
    let finish: () => void = () => undefined;
    const { calls, team } = setup({ handoffOpen: vi.fn(() => new Promise<CommandResult<HandoffOpenResp>>((resolve) => { finish = () => resolve({ status: 'ok', data: opened }); })) });
    team.open('handoff-f02');
    team.open('handoff-f02');
    team.reject('handoff-f02');
    finish();
    await vi.waitFor(() => expect(calls.handoffOpen).toHaveBeenCalledOnce());
    expect(calls.handoffReject).not.toHaveBeenCalled();

    const loading = setup({}, 'loading');
    loading.team.open('handoff-f02');
    expect(loading.calls.handoffOpen).not.toHaveBeenCalled();
  });
});
