// The review packets slice: the listed packets, the one selected and the
// groups chosen for "Apply selected" in each, with its transitions, each a
// function of the slice alone, and the texts of the packet actions. The
// rule that keeps the selection on a listed packet is in ./settle.
import type { ReviewPacketSummaryDto } from '../api';
import { counted, forCount } from '../logic/counts';
import { toggleGroup, type PacketAction } from '../logic/packets';
import type { NextSteps } from '../logic/errorText';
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

/** What a staged packet's notice says: the packet stands open in the Review tab, and a listener needs no id to find it. */
export const STAGED_DETAIL = 'Its changes are ready for review in the Review tab.';

// Another change to the matter holds its lock meanwhile: an apply, a discard, a save point or a restore.
const BUSY_MATTER = 'another change to this matter is under way; try again once it has finished';

/** What to do after each action's refusals, beside the kind the program sends. */
export const packetNextSteps: Record<PacketAction, NextSteps> = {
  apply: {
    baseMoved: 'the matter changed since this packet was made, so it no longer fits its files; discard it, or have it made again from the matter as it is now',
    conflict: BUSY_MATTER,
  },
  applySelected: {
    baseMoved: 'the matter changed since this packet was made, so it no longer fits its files; discard it, or have it made again from the matter as it is now',
    conflict: BUSY_MATTER,
  },
  discard: {
    baseMoved: 'the matter changed after this packet was applied, so discarding it would undo that later work too; its changes stay in the files',
    conflict: BUSY_MATTER,
  },
};

/** The notice of a packet action that went through; `undone` says a discard put applied files back. */
export function packetNotice(action: PacketAction, chosen: number, undone: boolean): Notice {
  switch (action) {
    case 'apply':
      return { tone: 'success', title: 'Review applied', detail: 'A recoverable state was recorded before and after the operation.' };
    case 'applySelected':
      return { tone: 'success', title: 'Selected changes applied', detail: `${counted(chosen, 'review section')} ${forCount(chosen, 'was', 'were')} applied through the packet gate.` };
    case 'discard':
      // Discarding an applied packet puts its files back; "remains" would say nothing changed.
      return undone
        ? { tone: 'success', title: 'Review discarded', detail: 'Its applied changes were undone: the workspace is back at the recovery point recorded before Apply.' }
        : { tone: 'success', title: 'Review discarded', detail: 'Workspace state remains at the last safe recovery point.' };
  }
}
