import type { ReviewPacketChangeGroupDto, ReviewPacketHunkDto, ReviewPacketSummaryDto } from '../api';
import { applyBlockedNote, applyRule, applySelectedRule, discardRule, gateRows, groupBoxRule, liveChoice, openGroups, packetContent, showsBaseMoved } from '../logic/packets';
import { usePage, usePageState } from '../page/context';
import type { PacketAction } from '../page/packets';
import type { PacketOutcome } from '../page/usePackets';
import { ScrollingPre } from './common';
import { Icon } from './Icon';

/**
 * One side of a diff: its text under a label that names the side, so removed
 * and added text differ in more than colour, which a contrast theme replaces
 * and some readers cannot tell apart.
 */
function DiffSide({ side, text }: { side: 'del' | 'add'; text: string }) {
  return (
    <>
      <span className={`diff-side ${side}`}>
        <span aria-hidden="true">{side === 'del' ? '−' : '+'}</span> {side === 'del' ? 'Removed' : 'Added'}
      </span>
      <ScrollingPre className={side}>{text}</ScrollingPre>
    </>
  );
}

export function Hunk({ hunk, prefixed }: { hunk: ReviewPacketHunkDto; prefixed: boolean }) {
  const hasOld = hunk.oldExists && hunk.oldText !== '';
  const hasNew = hunk.newExists && hunk.newText !== '';
  const lines = (text: string, sign: string) =>
    text
      .replace(/\r?\n$/, '')
      .split(/\r?\n/)
      .map((line) => (prefixed ? `${sign} ${line}` : line))
      .join('\n');
  return (
    <div className="hunk">
      <div className="hunk-head mono">
        <span>{`-${hunk.oldStart},${hunk.oldLen}`}</span> <span>{`+${hunk.newStart},${hunk.newLen}`}</span>
      </div>
      {!hasOld && !hasNew && <p className="muted">No text preview available.</p>}
      {(hasOld || hasNew) && (
        <>
          {hasOld ? <DiffSide side="del" text={lines(hunk.oldText, '-')} /> : <p className="muted">Empty file before</p>}
          {hasNew ? <DiffSide side="add" text={lines(hunk.newText, '+')} /> : <p className="muted">Empty file after</p>}
        </>
      )}
    </div>
  );
}

/**
 * The gates' headings stand one level under the view's: under a packet's own
 * heading in the Review tab (4), under "Changes" in the changes view (3).
 */
export type GateLevel = 3 | 4;

/** A part's region name: each packet's parts are told apart by the packet's id, as the Review tab lists several. */
const partName = (part: string, packet: ReviewPacketSummaryDto) => `${part} of ${packet.packetId}`;

export function Gate({ packet, level }: { packet: ReviewPacketSummaryDto; level: GateLevel }) {
  const H = level === 3 ? 'h3' : 'h4';
  return (
    <section className="gate" aria-label={partName('Correctness gate', packet)}>
      <H>
        Correctness gate <span className="muted">{packet.checks.length} checks</span>
      </H>
      {packet.checks.length === 0 && <p className="muted">No critical checks attached.</p>}
      <ul>
        {gateRows(packet).map((c, i) => (
          <li key={i} className="check-row">
            <input type="checkbox" readOnly tabIndex={-1} checked={c.ticked} aria-label={c.name} />
            <span>
              <strong>{c.name}</strong>
              <span className="muted">{`${c.status} · ${c.detail}`}</span>
              {c.note !== null && <span className="gate-note">{c.note}</span>}
            </span>
          </li>
        ))}
      </ul>
    </section>
  );
}

export function Conflicts({ packet, level }: { packet: ReviewPacketSummaryDto; level: GateLevel }) {
  const H = level === 3 ? 'h3' : 'h4';
  return (
    <section className="conflicts" aria-label={partName('Conflict cards', packet)}>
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
          <span className="muted">{`${c.path} · ${c.choicesCount} choices`}</span>
        </div>
      ))}
      {!showsBaseMoved(packet) && packet.conflicts.length === 0 && <p className="muted">No conflicts detected.</p>}
    </section>
  );
}

/** A re-imported paragraph under its group: its whole text as exported and as it came back, and its re-anchor check. */
function ParagraphTexts({ group, packet }: { group: ReviewPacketChangeGroupDto; packet: ReviewPacketSummaryDto }) {
  if (group.oldText == null && group.newText == null) return null;
  const check = packet.checks.find((c) => c.name === group.reanchorCheck);
  return (
    <div className="hunk paragraph-texts" data-testid="paragraph-texts">
      {group.oldText != null && <DiffSide side="del" text={group.oldText} />}
      {group.newText != null && <DiffSide side="add" text={group.newText} />}
      {check && <p className="muted">{`${check.name} · ${check.status}`}</p>}
    </div>
  );
}

/**
 * Where the focus goes once a packet action has ended. The pressed button
 * turned busy and dropped it, and after Apply or Discard the button may not
 * take it back (an applied packet's Apply is shut), so it goes to what the
 * person reads next: the packet's header with its new state, or, when the
 * action failed or the packet is gone, the notice that tells the outcome.
 * Where the focus has meanwhile moved on to another control, it stays there.
 */
function focusOutcome(packetId: string, outcome: PacketOutcome, pressed: Element | null): void {
  const now = document.activeElement;
  if (now !== null && now !== document.body && now !== pressed) return;
  const head = outcome === 'done' ? document.querySelector<HTMLElement>(`[data-packet-head="${CSS.escape(packetId)}"]`) : null;
  (head ?? document.querySelector<HTMLElement>('[data-testid="notice"]'))?.focus();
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
  const selected = applySelectedRule(packet, chosen, state.runtime);
  const whole = applyRule(packet, state.runtime);
  const discard = discardRule(packet, state.runtime);
  const box = groupBoxRule(packet, state.runtime);
  const blocked = applyBlockedNote(packet, state.runtime);
  const act = (action: PacketAction) => {
    const pressed = document.activeElement;
    void packets.act(action, packet).then((outcome) => {
      // After the page has drawn the load's answer, so that the packet's new state is there to take the focus.
      if (outcome !== 'skipped') requestAnimationFrame(() => focusOutcome(packet.packetId, outcome, pressed));
    });
  };
  // Each button carries its packet's id: the Review tab lists several packets, each with all three.
  const named = (text: string) => `${text} ${packet.packetId}`;
  const text: Record<PacketAction, string> = {
    applySelected: running === 'applySelected' ? 'Applying selected' : 'Apply selected',
    apply: running === 'apply' ? 'Applying' : 'Apply',
    discard: running === 'discard' ? 'Discarding' : 'Discard',
  };
  return (
    <>
      <section className="selection" aria-label={partName('Apply selection', packet)}>
        <H>
          Apply selection <span className="muted">{`${chosen.length} of ${groups.length} selected`}</span>
        </H>
        {groups.map((g) => (
          <div key={g.groupId}>
            <label className="check" title={box.title}>
              <input
                type="checkbox"
                checked={chosen.includes(g.groupId)}
                disabled={anyRunning || !box.enabled}
                onChange={() => packets.toggleGroup(packet.packetId, g.groupId)}
              />
              <span>
                <strong>{g.title}</strong>
                <span className="muted">{`${g.summary} · ${g.changeCount} changes`}</span>
              </span>
            </label>
            <ParagraphTexts group={g} packet={packet} />
          </div>
        ))}
      </section>
      <div className="row packet-buttons">
        <button
          type="button"
          disabled={anyRunning || !selected.enabled}
          title={selected.title}
          aria-label={named(text.applySelected)}
          onClick={() => act('applySelected')}
        >
          {text.applySelected}
        </button>
        <button
          type="button"
          className="primary"
          disabled={anyRunning || !whole.enabled}
          title={whole.title}
          aria-label={named(text.apply)}
          onClick={() => act('apply')}
        >
          {text.apply}
        </button>
        <button
          type="button"
          className="danger"
          disabled={anyRunning || !discard.enabled}
          title={discard.title}
          aria-label={named(text.discard)}
          onClick={() => act('discard')}
        >
          {text.discard}
        </button>
      </div>
      {blocked !== null && (
        <p className="apply-blocked" data-testid="apply-blocked">
          {`Apply is unavailable: ${blocked}`}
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
