// The review packets slice: the listed packets, the one selected and the
// groups chosen for "Apply selected" in each, with its transitions, each a
// function of the slice alone, and the texts of the packet actions. The
// rule that keeps the selection on a listed packet is in ./settle.
import type { ReviewPacketSummaryDto } from '../api';
import { toggleGroup, type PacketAction } from '../logic/packets';
import type { Notice } from '../logic/runtime';

export type { PacketAction };

export interface PacketsState {
  list: ReviewPacketSummaryDto[];
  selectedId: string | null;
  /** The group ids chosen in each packet, by packet id. */
  groupChoice: Record<string, string[]>;
}

export const initialPackets: PacketsState = { list: [], selectedId: null, groupChoice: {} };

export function packetsListed(p: PacketsState, list: ReviewPacketSummaryDto[]): PacketsState {
  return { ...p, list };
}

export function packetSelected(p: PacketsState, packetId: string | null): PacketsState {
  return { ...p, selectedId: packetId };
}

export function groupToggled(p: PacketsState, packetId: string, groupId: string): PacketsState {
  return { ...p, groupChoice: { ...p.groupChoice, [packetId]: toggleGroup(p.groupChoice[packetId] ?? [], groupId) } };
}

/** An applied choice is spent. */
export function choiceCleared(p: PacketsState, packetId: string): PacketsState {
  return { ...p, groupChoice: { ...p.groupChoice, [packetId]: [] } };
}

export const packetFailureTitles: Record<PacketAction, string> = {
  apply: 'Review stayed pending',
  applySelected: 'Selected changes stayed pending',
  discard: 'Review not discarded',
};

/** The notice of a packet action that went through; `undone` says a discard put applied files back. */
export function packetNotice(action: PacketAction, chosen: number, undone: boolean): Notice {
  switch (action) {
    case 'apply':
      return { tone: 'success', title: 'Review applied', detail: 'A recoverable state was recorded before and after the operation.' };
    case 'applySelected':
      return { tone: 'success', title: 'Selected changes applied', detail: `${chosen} review sections were applied through the packet gate.` };
    case 'discard':
      // Discarding an applied packet puts its files back; "remains" would say nothing changed.
      return undone
        ? { tone: 'success', title: 'Review discarded', detail: 'Its applied changes were undone: the workspace is back at the recovery point recorded before Apply.' }
        : { tone: 'success', title: 'Review discarded', detail: 'Workspace state remains at the last safe recovery point.' };
  }
}
