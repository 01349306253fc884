import { describe, expect, it } from 'vitest';
import type { HandoffInboxItemDto, HandoffOpenResp } from '../api';
import { acceptPacketId, deviceApproved, inboxRefreshed, initialTeam, pairingStepOf, sendNotice } from './team';

const item = (bundleId: string, reviewPacketId: string | null): HandoffInboxItemDto => ({ bundleId, sourceDeviceId: 'd', reviewPacketId, status: 'ready_for_review' });
const opened = (bundleId: string, reviewPacketIds: string[]): HandoffOpenResp => ({ bundleId, workspaceId: 'a', sourceDeviceId: 'd', reviewPacketIds, checkpointCount: 1, uiState: 'success' });
const device = (trustStatus: string) => ({ deviceId: 'dev', displayName: 'Dev', trustStatus });

describe('pairing step', () => {
  it.each([
    [[], 1],
    [[device('Pending')], 4],
    [[device('Revoked')], 4],
    [[device('Pending'), device('Trusted')], 6],
  ])('%j gives step %i', (devices, step) => {
    expect(pairingStepOf(devices)).toBe(step);
  });
});

describe('accept packet id', () => {
  it.each([
    ['the opened handoff gives its first packet', opened('b1', ['p-open', 'p-2']), [item('b1', 'p-item')], 'b1', 'p-open'],
    ['another bundle gives its inbox packet', opened('b1', ['p-open']), [item('b2', 'p-item')], 'b2', 'p-item'],
    ['an inbox item without packet gives none', null, [item('b2', null)], 'b2', null],
    ['an opened handoff without packets gives none', opened('b1', []), [item('b1', 'p-item')], 'b1', null],
    ['a bundle nowhere gives none', null, [], 'b3', null],
  ])('%s', (_, open, inbox, bundleId, expected) => {
    expect(acceptPacketId({ ...initialTeam, opened: open, inbox }, bundleId)).toBe(expected);
  });
});

describe('send notice', () => {
  it.each([
    ['the stub', { bundleId: 'pending-handoff-bundle:p1', packetId: 'p1', uiState: 'needsReview' }, { tone: 'info', title: 'Handoff prepared', detail: 'p1 is waiting for handoff packaging.' }],
    ['success without bundle', { bundleId: null, packetId: 'p1', uiState: 'success' }, { tone: 'info', title: 'Handoff prepared', detail: 'p1 is waiting for handoff packaging.' }],
    ['packaged', { bundleId: 'bundle-9', packetId: 'p1', uiState: 'success' }, { tone: 'success', title: 'Handoff prepared', detail: 'bundle-9 carries p1.' }],
  ] as const)('%s', (_, answer, notice) => {
    expect(sendNotice(answer, 'p1')).toEqual(notice);
  });
});

describe('team transitions', () => {
  it('an inbox refresh keeps the opened handoff only while its bundle is listed', () => {
    const t = { ...initialTeam, opened: opened('b1', ['p']) };
    expect(inboxRefreshed(t, [item('b1', 'p')]).opened?.bundleId).toBe('b1');
    expect(inboxRefreshed(t, [item('b2', 'p')]).opened).toBeNull();
  });

  it.each([
    ['names the device and says Trusted', 'dev', 'Trusted', 'Trusted', 6],
    ['names another device', 'other', 'Trusted', 'Pending', 4],
    ['says anything else', 'dev', 'Pending', 'Pending', 4],
  ])('an approval answer that %s', (_, answerId, word, trust, step) => {
    const t = { ...initialTeam, pairingDevices: [device('Pending')], pairingStep: 4 };
    const after = deviceApproved(t, 'dev', answerId, word);
    expect(after.pairingDevices[0]?.trustStatus).toBe(trust);
    expect(after.pairingStep).toBe(step);
  });
});
