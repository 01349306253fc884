import { describe, expect, it } from 'vitest';
import type { HandoffOpenResp } from '../api';
import { packet, readyState, ws } from './fixtures';
import { deviceLeftPending, handoffAcceptPreviewed, handoffAccepted, handoffShown, packetStaged, reviewOpened } from './moves';
import type { PageState } from './state';
import { initialTeam } from './team';

const opened: HandoffOpenResp = { bundleId: 'b1', workspaceId: 'a', sourceDeviceId: 'd', reviewPacketIds: ['p2'], checkpointCount: 1, uiState: 'success' };
const listed = [packet('p1', 'a'), packet('p2', 'a')];
const before = readyState([ws('a')], {
  packets: [packet('p1', 'a')],
  selectedPacketId: 'p1',
  team: { ...initialTeam, pairingDevices: [{ deviceId: 'dev', displayName: 'Dev', trustStatus: 'Trusted' }], pairingStep: 6 },
});

/** The fields a move replaced; every other one must stay the same value. */
const changedFields = (after: PageState) => (Object.keys(after) as (keyof PageState)[]).filter((k) => after[k] !== before[k]).sort();

describe('moves across the slices', () => {
  it.each<[string, (s: PageState) => PageState, Partial<PageState>]>([
    ['the Review tab with a packet', (s) => reviewOpened(s, 'p2'), { selectedPacketId: 'p2', entityTab: 'review' }],
    ['the Review tab keeping the selection', (s) => reviewOpened(s, null), { entityTab: 'review' }],
    ['a staged packet, in the workbench', (s) => packetStaged(s, 'p2'), { selectedPacketId: 'p2', route: 'workbench', entityTab: 'review' }],
    [
      'an accept with its staged packet',
      (s) => handoffAccepted(s, listed, 'p2'),
      { packets: listed, selectedPacketId: 'p2', entityTab: 'review', notice: { tone: 'success', title: 'Review packet ready', detail: 'p2 is ready for review.' } },
    ],
    [
      'an accept without one',
      (s) => handoffAccepted(s, listed, null),
      { packets: listed, entityTab: 'review', notice: { tone: 'success', title: 'Review packet ready', detail: 'Accepted handoff is ready for review.' } },
    ],
    [
      'the preview accept',
      handoffAcceptPreviewed,
      { entityTab: 'review', notice: { tone: 'success', title: 'Review packet ready', detail: 'Preview mode shows the handoff route without changing local files.' } },
    ],
    ['an opened handoff', (s) => handoffShown(s, opened), { team: { ...before.team, opened }, entityTab: 'team' }],
    [
      'a device left pending',
      (s) => deviceLeftPending(s, 'dev'),
      {
        team: { ...before.team, pairingDevices: [{ deviceId: 'dev', displayName: 'Dev', trustStatus: 'Pending' }], pairingStep: 4 },
        notice: { tone: 'info', title: 'Device left pending', detail: 'dev was not trusted.' },
      },
    ],
  ])('%s', (_, move, expected) => {
    const after = move(before);
    expect(after).toMatchObject(expected);
    expect(changedFields(after)).toEqual(Object.keys(expected).sort());
  });
});
