import type { ReviewPacketChangeGroupDto, ReviewPacketHunkDto, ReviewPacketSummaryDto } from '../api';
import { useId, useMemo } from 'react';
import { counted } from '../logic/counts';
import { hunkSegments } from '../logic/diff';
import { applyBlockedNote, applyRule, applySelectedRule, discardRule, gateRows, groupBoxRule, liveChoice, openGroups, packetContent, packetName, showsBaseMoved, whileRunning } from '../logic/packets';
import { usePage, usePageState, usePageValue } from '../page/context';
import type { PacketAction } from '../page/packets';
import { ScrollingPre } from './ScrollingPre';
import { Icon } from './Icon';

const SIDES = {
  del: { label: 'Removed', sign: '−', prefix: '-' },
  add: { label: 'Added', sign: '+', prefix: '+' },
  same: { label: 'Unchanged', sign: '', prefix: ' ' },
} as const;

type Side = keyof typeof SIDES;

/**
 * One run of a diff's text under a label that names it (removed, added or
 * unchanged), so the runs differ in more than colour, which a contrast theme
 * replaces and some readers cannot tell apart.
 */
function DiffSide({ side, text, of }: { side: Side; text: string; of: string }) {
  const { label, sign } = SIDES[side];
  return (
    <>
      <span className={`diff-side ${side}`}>
        {sign !== '' && <span aria-hidden="true">{sign}</span>} {label}
      </span>
      <ScrollingPre className={side} label={`${label} ${of}`}>
        {text}
      </ScrollingPre>
    </>
  );
}

/** "line 4" or "lines 4 to 6", as a run of a side covers them. */
const lineSpan = (first: number, count: number) => (count === 1 ? `line ${first}` : `lines ${first} to ${first + count - 1}`);

/**
 * One hunk of a file's diff; `of` names the file and its packet, so that a
 * run that scrolls, and so takes the focus, says whose text it holds and
 * which of its lines. The program sends a file's change as its whole old and
 * new text; the two are compared line by line here, so that the lines kept
 * show as context beside the ones removed and added.
 */
export function Hunk({ hunk, prefixed, of }: { hunk: ReviewPacketHunkDto; prefixed: boolean; of: string }) {
  const hasOld = hunk.oldExists && hunk.oldText !== '';
  const hasNew = hunk.newExists && hunk.newText !== '';
  const segments = useMemo(() => hunkSegments(hasOld ? hunk.oldText : '', hasNew ? hunk.newText : ''), [hasOld, hasNew, hunk.oldText, hunk.newText]);
  const shown = (lines: string[], side: Side) => lines.map((line) => (prefixed ? `${SIDES[side].prefix} ${line}` : line)).join('\n');
  // Where each run starts: removed lines by the old text's numbers, the others by the new text's.
  let [oldLine, newLine] = [hunk.oldStart, hunk.newStart];
  const runs = segments.map((segment, i) => {
    if (segment.kind === 'skipped') {
      [oldLine, newLine] = [oldLine + segment.count, newLine + segment.count];
      return (
        <p key={i} className="muted diff-skipped">
          {`${counted(segment.count, 'unchanged line')} not shown`}
        </p>
      );
    }
    const count = segment.lines.length;
    const where = `${lineSpan(segment.kind === 'del' ? oldLine : newLine, count)} of ${of}`;
    if (segment.kind !== 'add') oldLine += count;
    if (segment.kind !== 'del') newLine += count;
    return <DiffSide key={i} side={segment.kind} text={shown(segment.lines, segment.kind)} of={where} />;
  });
  return (
    <div className="hunk">
      <div className="hunk-head mono">
        <span>{`-${hunk.oldStart},${hunk.oldLen}`}</span> <span>{`+${hunk.newStart},${hunk.newLen}`}</span>
      </div>
      {!hasOld && !hasNew && <p className="muted">No text preview available.</p>}
      {!hasOld && hasNew && <p className="muted">Empty file before</p>}
      {runs}
      {hasOld && !hasNew && <p className="muted">Empty file after</p>}
    </div>
  );
}

/**
 * The gates' headings stand one level under the view's: under a packet's own
 * heading in the Review tab (4), under "Changes" in the changes view (3).
 */
export type GateLevel = 3 | 4;

/**
 * A packet as it is named to a listener: by its number among its matter's
 * packets ("packet 2"), never by the program's id.
 */
export function usePacketName(packet: ReviewPacketSummaryDto): string {
  const list = usePageValue((s) => s.packets.list);
  return useMemo(() => packetName(packet, list.filter((p) => p.workspaceId === packet.workspaceId)), [packet, list]);
}

/** A part's name: each packet's parts are told apart by the packet's name, as the Review tab lists several. */
const partName = (part: string, packet: string) => `${part} of ${packet}`;

export function Gate({ packet, level }: { packet: ReviewPacketSummaryDto; level: GateLevel }) {
  const H = level === 3 ? 'h3' : 'h4';
  const name = usePacketName(packet);
  return (
    <section className="gate" aria-label={partName('Correctness gate', name)}>
      <H>
        Correctness gate <span className="muted">{counted(packet.checks.length, 'check')}</span>
      </H>
      {packet.checks.length === 0 && <p className="muted">No critical checks attached.</p>}
      <ul>
        {gateRows(packet).map((c, i) => (
          <li key={i}>
            <GateCheck row={c} packet={name} />
          </li>
        ))}
      </ul>
    </section>
  );
}

/**
 * One check of the gate: a box the person reads, never ticks. The box and
 * its text are one target; a press changes nothing and takes no focus, and
 * the box is no Tab stop, since there is nothing to do with it. Its name
 * says whose check it is, as the Review tab lists several packets' gates.
 */
function GateCheck({ row, packet }: { row: ReturnType<typeof gateRows>[number]; packet: string }) {
  const detail = useId();
  const keep = (e: React.SyntheticEvent) => e.preventDefault();
  return (
    <label className="check check-row" onMouseDown={keep}>
      <input
        type="checkbox"
        checked={row.ticked}
        readOnly
        tabIndex={-1}
        aria-readonly="true"
        aria-label={partName(`${row.name} check`, packet)}
        aria-describedby={detail}
        onClick={keep}
      />
      <span id={detail}>
        <strong>{row.name}</strong>
        <span className="muted">{`${row.status} · ${row.detail}`}</span>
        {row.note !== null && <span className="gate-note">{row.note}</span>}
      </span>
    </label>
  );
}

export function Conflicts({ packet, level }: { packet: ReviewPacketSummaryDto; level: GateLevel }) {
  const H = level === 3 ? 'h3' : 'h4';
  const name = usePacketName(packet);
  return (
    <section className="conflicts" aria-label={partName('Conflict cards', name)}>
      <H>
        Conflict cards <span className="muted">{packet.conflicts.length}</span>
      </H>
      {showsBaseMoved(packet) && (
        <div className="conflict-card stale">
          <strong>Base moved</strong>
          <span className="muted">Refresh review before applying.</span>
        </div>
      )}
      {packet.conflicts.map((c) => (
        <div key={c.conflictId} className={c.resolved ? 'conflict-card resolved' : 'conflict-card'}>
          <strong>
            {c.classLabel}
            {c.resolved && <Icon name="check" />}
          </strong>
          <span className="muted">{`${c.path} · ${counted(c.choicesCount, 'choice')}`}</span>
        </div>
      ))}
      {!showsBaseMoved(packet) && packet.conflicts.length === 0 && <p className="muted">No conflicts detected.</p>}
    </section>
  );
}

/** A re-imported paragraph under its group: its whole text as exported and as it came back, and its re-anchor check. */
function ParagraphTexts({ group, packet, name }: { group: ReviewPacketChangeGroupDto; packet: ReviewPacketSummaryDto; name: string }) {
  if (group.oldText == null && group.newText == null) return null;
  const check = packet.checks.find((c) => c.name === group.reanchorCheck);
  return (
    <div className="hunk paragraph-texts" data-testid="paragraph-texts">
      {group.oldText != null && <DiffSide side="del" text={group.oldText} of={`text of ${partName(group.title, name)}`} />}
      {group.newText != null && <DiffSide side="add" text={group.newText} of={`text of ${partName(group.title, name)}`} />}
      {check && <p className="muted">{`${check.name} · ${check.status}`}</p>}
    </div>
  );
}

/**
 * Where the focus goes once a packet action has ended. The pressed button
 * turned busy and dropped it, and after Apply or Discard the button may not
 * take it back (an applied packet's Apply is shut), so it goes to what the
 * person reads next: the packet's heading, which names it with its new
 * state, whether the action went through or the notice tells why not; where
 * the packet is gone, the notice's own button. Where the focus has
 * meanwhile moved on to another control, it stays there.
 */
function focusOutcome(packetId: string, pressed: Element | null): void {
  const now = document.activeElement;
  if (now !== null && now !== document.body && now !== pressed) return;
  const head = document.querySelector<HTMLElement>(`[data-packet-head="${CSS.escape(packetId)}"]`);
  (head ?? document.querySelector<HTMLElement>('[data-testid="notice"] button'))?.focus();
}

/** The group choice and the three actions; the same rules hold in every packet view. */
export function PacketControls({ packet, level }: { packet: ReviewPacketSummaryDto; level: GateLevel }) {
  const H = level === 3 ? 'h3' : 'h4';
  const { packets } = usePage();
  const state = usePageState('busy', 'packets', 'runtime');
  const groups = openGroups(packet);
  const chosen = liveChoice(packet, state.packets.groupChoice[packet.packetId]);
  const running = state.busy.packet;
  const anyRunning = running !== null;
  const selected = whileRunning(applySelectedRule(packet, chosen, state.runtime), running);
  const whole = whileRunning(applyRule(packet, state.runtime), running);
  const discard = whileRunning(discardRule(packet, state.runtime), running);
  const box = whileRunning(groupBoxRule(packet, state.runtime), running);
  const blocked = applyBlockedNote(packet, state.runtime);
  const blockedId = useId();
  const groupId = useId();
  const act = (action: PacketAction, rule: { enabled: boolean }) => {
    // A shut button keeps its Tab stop (aria-disabled), so a press on it must do nothing here.
    if (!rule.enabled) return;
    const pressed = document.activeElement;
    void packets.act(action, packet).then((outcome) => {
      // After the page has drawn the load's answer, so that the packet's new state is there to take the focus.
      if (outcome !== 'skipped') requestAnimationFrame(() => focusOutcome(packet.packetId, pressed));
    });
  };
  // Each button carries its packet's name: the Review tab lists several packets, each with all three.
  const name = usePacketName(packet);
  const named = (text: string) => `${text} ${name}`;
  const text: Record<PacketAction, string> = {
    applySelected: running === 'applySelected' ? 'Applying selected' : 'Apply selected',
    apply: running === 'apply' ? 'Applying' : 'Apply',
    discard: running === 'discard' ? 'Discarding' : 'Discard',
  };
  return (
    <>
      <section className="selection" aria-label={partName('Apply selection', name)}>
        <H>
          Apply selection <span className="muted">{`${chosen.length} of ${groups.length} selected`}</span>
        </H>
        {groups.map((g, i) => (
          <div key={g.groupId}>
            {/* Named with its packet: two packets may stage groups of the same title. */}
            <label className="check" title={box.title}>
              <input
                type="checkbox"
                checked={chosen.includes(g.groupId)}
                disabled={!box.enabled}
                aria-label={partName(g.title, name)}
                aria-describedby={`${groupId}-${i}`}
                onChange={() => packets.toggleGroup(packet.packetId, g.groupId)}
              />
              <span id={`${groupId}-${i}`}>
                <strong>{g.title}</strong>
                <span className="muted">{`${g.summary} · ${counted(g.changeCount, 'change')}`}</span>
              </span>
            </label>
            <ParagraphTexts group={g} packet={packet} name={name} />
          </div>
        ))}
      </section>
      {/* A shut button stays a Tab stop (aria-disabled) and reads why it is shut: its title,
          and for Apply the packet's own reason below, tied to it. Only while an action runs
          are they disabled outright, as the family's guard. */}
      <div className="row packet-buttons">
        <button
          type="button"
          disabled={anyRunning}
          aria-disabled={!selected.enabled || undefined}
          title={selected.title}
          aria-label={named(text.applySelected)}
          onClick={() => act('applySelected', selected)}
        >
          {text.applySelected}
        </button>
        <button
          type="button"
          className="primary"
          disabled={anyRunning}
          aria-disabled={!whole.enabled || undefined}
          aria-describedby={blocked !== null && !anyRunning ? blockedId : undefined}
          title={whole.title}
          aria-label={named(text.apply)}
          onClick={() => act('apply', whole)}
        >
          {text.apply}
        </button>
        <button
          type="button"
          className="danger"
          disabled={anyRunning}
          aria-disabled={!discard.enabled || undefined}
          title={discard.title}
          aria-label={named(text.discard)}
          onClick={() => act('discard', discard)}
        >
          {text.discard}
        </button>
      </div>
      {blocked !== null && (
        <p className="apply-blocked" data-testid="apply-blocked" id={blockedId}>
          {blocked}
        </p>
      )}
    </>
  );
}

/** What stands in for the file diffs when a packet has none to show (see packetContent). */
export function PacketContentView({ packet }: { packet: ReviewPacketSummaryDto }) {
  const content = packetContent(packet);
  return content.kind === 'said' ? <p className="muted">{content.text}</p> : null;
}
