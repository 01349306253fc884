import type { ReviewPacketChangeGroupDto, ReviewPacketSummaryDto } from '../api';
import { counted, forCount } from './counts';
import { packetNumberLabel } from './ids';
import type { RuntimeState } from './runtime';

/** The three packet actions, as the page's busy marker names them. */
export type PacketAction = 'apply' | 'applySelected' | 'discard';

const APPLY_READY = new Set(['ready_for_review', 'approved', 'partially_applied']);

export const NOT_READY_TITLE = 'Packet is not ready for review.';
export const SELECT_GROUP_TITLE = 'Select at least one change group.';
export const PREVIEW_READ_ONLY_TITLE = 'Preview data is read-only.';
export const RUNTIME_NOT_READY_TITLE = 'Local runtime is not ready.';
export const REFRESHING_TITLE = 'Packets are being refreshed from the local runtime.';
export const ALREADY_DISCARDED_TITLE = 'Packet is already discarded.';

/**
 * What a packet that is done with says in place of why Apply is shut: that
 * it was applied, or discarded. The program gives such a packet the reason
 * "Packet is not ready", which reads as if it were still to come.
 */
export function settledWords(packet: ReviewPacketSummaryDto): string | null {
  if (packet.status === 'applied') return 'This packet was applied: nothing remains to apply.';
  if (packet.status === 'discarded') return 'This packet was discarded.';
  return null;
}

export function isApplyReady(packet: ReviewPacketSummaryDto): boolean {
  return APPLY_READY.has(packet.status);
}

/** Groups that can still be chosen: those not applied yet. */
export function openGroups(packet: ReviewPacketSummaryDto): ReviewPacketChangeGroupDto[] {
  const applied = new Set(packet.appliedGroupIds);
  return packet.groupedChanges.filter((g) => !applied.has(g.groupId));
}

/**
 * Each packet's number among a matter's packets, by packet id, for naming
 * it without the program's id ("packet 2"). A packet id ends in its
 * number where its stager gives one ("pk-walk-1"), and that number stays
 * as the list grows; where some id ends in none, or two end in the same,
 * the packets are numbered in the list's order instead, so no two share a
 * name.
 */
export function packetNumbers(packets: readonly ReviewPacketSummaryDto[]): ReadonlyMap<string, number> {
  const numbers = packets.map((p) => {
    const label = packetNumberLabel(p.packetId);
    return label.startsWith('#') ? Number(label.slice(1)) : Number.NaN;
  });
  const distinct = numbers.every((n) => !Number.isNaN(n)) && new Set(numbers).size === numbers.length;
  return new Map(packets.map((p, i) => [p.packetId, distinct ? (numbers[i] as number) : i + 1]));
}

/** A packet as a listener is told it: "packet 2", by its number among `siblings`, the packets of its matter. */
export function packetName(packet: ReviewPacketSummaryDto, siblings: readonly ReviewPacketSummaryDto[]): string {
  const n = packetNumbers(siblings).get(packet.packetId);
  return n === undefined ? 'packet' : `packet ${n}`;
}

/** The same name at the head of a line: "Packet 2". */
export function packetTitle(packet: ReviewPacketSummaryDto, siblings: readonly ReviewPacketSummaryDto[]): string {
  const name = packetName(packet, siblings);
  return `${name.charAt(0).toUpperCase()}${name.slice(1)}`;
}

// What staged a packet, as its source kind says, in words.
const SOURCE_WORDS: Readonly<Record<string, string>> = {
  tavrin_run: 'From a tavrin run',
  workspace_package: 'From a package',
  studio_publish: 'From a studio publish',
  docx_reimport: 'From a re-imported document',
  tabular_grid: 'From a review table',
  handoff: 'From a handoff',
};

/** Where a packet came from, in words; a kind this page does not know reads as its words, "_" as spaces. */
export function sourceWords(sourceKind: string): string {
  return SOURCE_WORDS[sourceKind] ?? `From ${sourceKind.replace(/_/g, ' ')}`;
}

export function changeCount(packet: ReviewPacketSummaryDto): number {
  return packet.groupedChanges.reduce((sum, g) => sum + g.changeCount, 0);
}

/** The packet a single-packet view shows: the selected one, else the first ready one, else the first. */
export function focusPacket(
  packets: ReviewPacketSummaryDto[],
  selectedId: string | null,
): ReviewPacketSummaryDto | null {
  return (
    packets.find((p) => p.packetId === selectedId) ??
    packets.find((p) => p.status === 'ready_for_review') ??
    packets[0] ??
    null
  );
}

/** What a packet button says while an action of the family runs: that action, never the runtime. */
export const BUSY_TITLES: Record<PacketAction, string> = {
  apply: 'A packet is being applied; wait until it finishes.',
  applySelected: 'Selected changes are being applied; wait until they finish.',
  discard: 'A packet is being discarded; wait until it finishes.',
};

/**
 * Why packet actions cannot run at all. Only a local runtime that answers
 * can apply or discard, so every state but "ready" makes them read-only.
 * A load under way is the runtime answering, not its absence, so it says
 * so; only a state in which no runtime answers says it is not ready.
 */
export function readOnlyReason(runtime: RuntimeState): string | null {
  switch (runtime) {
    case 'ready':
      return null;
    case 'preview':
      return PREVIEW_READ_ONLY_TITLE;
    case 'loading':
      return REFRESHING_TITLE;
    default:
      return RUNTIME_NOT_READY_TITLE;
  }
}

export interface ButtonRule {
  enabled: boolean;
  title: string | undefined;
}

export function applySelectedRule(
  packet: ReviewPacketSummaryDto,
  chosen: readonly string[],
  runtime: RuntimeState,
): ButtonRule {
  const readOnly = readOnlyReason(runtime);
  if (readOnly !== null) return { enabled: false, title: readOnly };
  const settled = settledWords(packet);
  if (settled !== null) return { enabled: false, title: settled };
  const blocked = packet.applyBlockedReason !== null && packet.applyBlockedCode !== 'ambiguous_change_groups';
  if (blocked) return { enabled: false, title: packet.applyBlockedReason ?? undefined };
  if (chosen.length === 0) return { enabled: false, title: SELECT_GROUP_TITLE };
  if (!isApplyReady(packet)) return { enabled: false, title: NOT_READY_TITLE };
  return { enabled: true, title: undefined };
}

export function applyRule(packet: ReviewPacketSummaryDto, runtime: RuntimeState): ButtonRule {
  const readOnly = readOnlyReason(runtime);
  if (readOnly !== null) return { enabled: false, title: readOnly };
  const settled = settledWords(packet);
  if (settled !== null) return { enabled: false, title: settled };
  if (packet.applyBlockedReason !== null) return { enabled: false, title: packet.applyBlockedReason };
  if (!isApplyReady(packet)) return { enabled: false, title: NOT_READY_TITLE };
  return { enabled: true, title: undefined };
}

/**
 * A button's rule while `running` is the action under way (or null): a busy
 * family shuts every packet button and checkbox, and the reason it gives is
 * the action that keeps it shut. Its own rule stands once nothing runs.
 */
export function whileRunning(rule: ButtonRule, running: PacketAction | null): ButtonRule {
  return running === null ? rule : { enabled: false, title: BUSY_TITLES[running] };
}

/**
 * The text beside the buttons when Apply is shut by the packet itself: the
 * program's own reason (or the not-ready text), never a guess; a packet done
 * with says what became of it. None while the runtime makes every button
 * read-only, whose reason is the title.
 */
export function applyBlockedNote(packet: ReviewPacketSummaryDto, runtime: RuntimeState): string | null {
  if (readOnlyReason(runtime) !== null) return null;
  const settled = settledWords(packet);
  if (settled !== null) return settled;
  const rule = applyRule(packet, runtime);
  return rule.enabled ? null : `Apply is unavailable: ${rule.title ?? NOT_READY_TITLE}`;
}

/**
 * Whether the "Base moved" card stands: only while the packet can still be
 * applied. An applied or discarded packet is measured against a checkpoint
 * that its own apply or discard moved, so the card would say the opposite
 * of what happened.
 */
export function showsBaseMoved(packet: ReviewPacketSummaryDto): boolean {
  return packet.stale && isApplyReady(packet);
}

export type PacketContent = { kind: 'files' } | { kind: 'said'; text: string };

/**
 * What a packet's "Changed files" part shows: its file diffs when it has
 * them; otherwise, rather than a bare "0 files", where its changes are (a
 * re-imported document or a handoff changes no file), or what an apply or a
 * discard left.
 */
export function packetContent(packet: ReviewPacketSummaryDto): PacketContent {
  if (packet.status === 'applied') {
    const n = packet.appliedGroupIds.length;
    return { kind: 'said', text: `Applied: ${counted(n, 'change group')} ${forCount(n, 'was', 'were')} written. Nothing remains to apply.` };
  }
  if (packet.status === 'discarded') return { kind: 'said', text: 'Discarded: none of its changes remain in the workspace.' };
  if (packet.fileDiffs.length > 0) return { kind: 'files' };
  if (openGroups(packet).length > 0) return { kind: 'said', text: 'This packet changes no file; its changes are listed under Apply selection.' };
  return { kind: 'said', text: 'No file changes in this packet.' };
}

/**
 * Discard is open on every packet but a discarded one: a second discard
 * would change nothing. An applied packet may still be discarded, which
 * undoes its apply.
 */
export function discardRule(packet: ReviewPacketSummaryDto, runtime: RuntimeState): ButtonRule {
  const readOnly = readOnlyReason(runtime);
  if (readOnly !== null) return { enabled: false, title: readOnly };
  if (packet.status === 'discarded') return { enabled: false, title: ALREADY_DISCARDED_TITLE };
  return { enabled: true, title: undefined };
}

/** A change group can be ticked only while its packet can still be applied by selection. */
export function groupBoxRule(packet: ReviewPacketSummaryDto, runtime: RuntimeState): ButtonRule {
  const readOnly = readOnlyReason(runtime);
  if (readOnly !== null) return { enabled: false, title: readOnly };
  if (!isApplyReady(packet)) return { enabled: false, title: NOT_READY_TITLE };
  return { enabled: true, title: undefined };
}

/** A group choice limited to groups that are still open. */
export function liveChoice(packet: ReviewPacketSummaryDto, chosen: readonly string[] | undefined): string[] {
  const open = new Set(openGroups(packet).map((g) => g.groupId));
  return (chosen ?? []).filter((id) => open.has(id));
}

export function toggleGroup(chosen: readonly string[], groupId: string): string[] {
  return chosen.includes(groupId) ? chosen.filter((id) => id !== groupId) : [...chosen, groupId];
}

export const FIXED_SAMPLE_NOTE = 'Fixed sample id, not verified';

// A studio publish checks its gates only against fixed sample ids, so they
// are no real sign-off and are never shown as one.
const FIXED_SAMPLE_GATES = new Set([
  'Dry-run gate',
  'Adversarial check gate',
  'Human sign-off gate',
  'Capability grant gate',
]);

export interface GateRow {
  name: string;
  status: string;
  detail: string;
  ticked: boolean;
  note: string | null;
}

/** The packet's checks as the correctness gate shows them. */
export function gateRows(packet: ReviewPacketSummaryDto): GateRow[] {
  const fixedSample = packet.sourceKind === 'studio_publish';
  return packet.checks.map((c) => {
    const unverified = fixedSample && FIXED_SAMPLE_GATES.has(c.name);
    return {
      name: c.name,
      status: unverified ? 'not verified' : c.status,
      detail: c.detail,
      ticked: !unverified && !c.requiresCheckoff && c.status === 'passed',
      note: unverified ? FIXED_SAMPLE_NOTE : null,
    };
  });
}
