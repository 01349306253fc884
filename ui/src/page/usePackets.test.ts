import { describe, expect, it, vi } from 'vitest';
import { ok, packet, readyState, refused, ws } from './fixtures';
import type { LoadResult } from './acrossSlices';
import { groupToggled } from './packets';
import { PageStore } from './store';
import { packetActions } from './usePackets';
import type { PacketCommands } from './usePackets';

const p = packet('p1', 'a');

function setup(runtime: 'ready' | 'preview', applySelected: PacketCommands['reviewPacketApplySelected']) {
  const store = new PageStore(readyState([ws('a')], { runtime, packets: { list: [p] } }));
  store.updateSlice('packets', (x) => groupToggled(x, 'p1', 'g2'));
  const commands = { reviewPacketApply: vi.fn(), reviewPacketApplySelected: vi.fn(applySelected), reviewPacketDiscard: vi.fn() };
  const reload = vi.fn(async (): Promise<LoadResult> => 'ready');
  return { store, commands, reload, packets: packetActions(store, commands, reload) };
}

describe('packet actions', () => {
  it('apply selected sends the chosen groups, loads, then clears the choice', async () => {
    // The page reads nothing of the answer but its success.
    const { store, commands, reload, packets } = setup('ready', () => ok({} as never));
    expect(await packets.act('applySelected', p)).toBe('done');
    expect(store.state.notice?.title).toBe('Selected changes applied');
    expect(commands.reviewPacketApplySelected).toHaveBeenCalledWith({ packetId: 'p1', groupIds: ['g2'] });
    expect(reload).toHaveBeenCalledOnce();
    expect(store.state.packets.groupChoice.p1).toEqual([]);
  });

  it('a failed apply keeps the choice and skips the load, and says why and what now', async () => {
    const { store, reload, packets } = setup('ready', () => refused('baseMoved'));
    expect(await packets.act('applySelected', p)).toBe('failed');
    expect(store.state.notice).toEqual({
      tone: 'error',
      title: 'Selected changes stayed pending',
      detail: 'baseMoved: the matter changed since this packet was made, so it no longer fits its files; discard it, or have it made again from the matter as it is now',
    });
    expect(reload).not.toHaveBeenCalled();
    expect(store.state.packets.groupChoice.p1).toEqual(['g2']);
  });

  it('does nothing on the preview data', async () => {
    const { commands, packets } = setup('preview', () => ok({} as never));
    expect(await packets.act('applySelected', p)).toBe('skipped');
    expect(commands.reviewPacketApplySelected).not.toHaveBeenCalled();
  });
});

describe('discarding a packet', () => {
  it.each([
    ['an open packet is discarded and reported', 'ready_for_review', 1, 'Review discarded'],
    ['an applied packet is discarded, which undoes it', 'applied', 1, 'Review discarded'],
    // Nothing would change, so nothing is sent and no success is announced.
    ['a discarded packet is left alone', 'discarded', 0, null],
  ])('%s', async (_name, status, calls, title) => {
    const discarding = packet('p1', 'a', status);
    const store = new PageStore(readyState([ws('a')], { packets: { list: [discarding] } }));
    const commands = { reviewPacketApply: vi.fn(), reviewPacketApplySelected: vi.fn(), reviewPacketDiscard: vi.fn(() => ok({ uiState: 'success' as const })) };
    packetActions(store, commands, async (): Promise<LoadResult> => 'ready').act('discard', discarding);
    await vi.waitFor(() => expect(store.state.busy.packet).toBeNull());
    expect(commands.reviewPacketDiscard).toHaveBeenCalledTimes(calls);
    expect(store.state.notice?.title ?? null).toBe(title);
  });
});
