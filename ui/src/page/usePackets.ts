import { useMemo } from 'react';
import * as api from '../api';
import type { ReviewPacketSummaryDto } from '../api';
import { liveChoice } from '../logic/packets';
import { unwrap } from '../logic/unwrap';
import { packetActionFinished } from './acrossSlices';
import type { LoadResult } from './acrossSlices';
import { groupToggled, packetFailureTitles, packetNextSteps } from './packets';
import type { PacketAction } from './packets';
import type { PageStore } from './store';

export type PacketCommands = Pick<typeof api, 'reviewPacketApply' | 'reviewPacketApplySelected' | 'reviewPacketDiscard'>;

/** How a packet action ended: done (its load too), failed with its notice, or not run at all. */
export type PacketOutcome = 'done' | 'failed' | 'skipped';

export interface PacketActions {
  toggleGroup(packetId: string, groupId: string): void;
  /** Apply, apply the chosen groups, or discard; then the full load. Only while the runtime is ready. */
  act(action: PacketAction, packet: ReviewPacketSummaryDto): Promise<PacketOutcome>;
}

async function packetStep(commands: PacketCommands, action: PacketAction, packetId: string, chosen: string[]): Promise<void> {
  switch (action) {
    case 'apply':
      await unwrap(commands.reviewPacketApply({ packetId, groupIds: [] }));
      return;
    case 'applySelected':
      await unwrap(commands.reviewPacketApplySelected({ packetId, groupIds: chosen }));
      return;
    case 'discard':
      await unwrap(commands.reviewPacketDiscard({ packetId }));
      return;
  }
}

export function packetActions(store: PageStore, commands: PacketCommands, reload: () => Promise<LoadResult>): PacketActions {
  return {
    toggleGroup: (packetId, groupId) => store.updateSlice('packets', (p) => groupToggled(p, packetId, groupId)),
    act: async (action, packet) => {
      if (store.state.runtime !== 'ready') return 'skipped';
      const { packetId } = packet;
      const chosen = liveChoice(packet, store.state.packets.groupChoice[packetId]);
      if (action === 'applySelected' && chosen.length === 0) return 'skipped';
      // A discarded packet stays discarded: a second discard would report a change that never happened.
      if (action === 'discard' && packet.status === 'discarded') return 'skipped';
      const outcome = await store.withBusy('packet', action, async (): Promise<PacketOutcome> => {
        try {
          await packetStep(commands, action, packetId, chosen);
          const load = await reload();
          store.update((s) => packetActionFinished(s, action, packet, chosen, load));
          return 'done';
        } catch (error) {
          store.fail(packetFailureTitles[action], error, { refused: { next: packetNextSteps[action] } });
          return 'failed';
        }
      });
      return outcome ?? 'skipped';
    },
  };
}

/** Review packets: the group choice and the three packet actions. */
export function usePackets(store: PageStore, reload: () => Promise<LoadResult>): PacketActions {
  return useMemo(() => packetActions(store, api, reload), [store, reload]);
}
