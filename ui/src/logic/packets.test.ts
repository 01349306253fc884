import { describe, expect, it } from 'vitest';
import { packetRecord } from './fixtures';
import {
  applyBlockedNote,
  packetName,
  sourceWords,
  applyRule,
  applySelectedRule,
  discardRule,
  FIXED_SAMPLE_NOTE,
  focusPacket,
  gateRows,
  groupBoxRule,
  liveChoice,
  openGroups,
  packetContent,
  showsBaseMoved,
  whileRunning,
} from './packets';

const packet = packetRecord;

const ambiguous = { applyBlockedReason: 'Choose change groups', applyBlockedCode: 'ambiguous_change_groups' };
const conflicts = { applyBlockedReason: 'Conflicts need choices', applyBlockedCode: 'conflicts_need_choices' };

describe('packet buttons', () => {
  it.each([
    ['ready, one group chosen', packet(), ['g1'], 'ready', true, undefined],
    ['ambiguous groups may be applied by selection', packet(ambiguous), ['g1'], 'ready', true, undefined],
    ['other blocks stop selection', packet(conflicts), ['g1'], 'ready', false, 'Conflicts need choices'],
    ['nothing chosen', packet(), [], 'ready', false, 'Select at least one change group.'],
    ['not apply-ready', packet({ status: 'draft' }), ['g1'], 'ready', false, 'Packet is not ready for review.'],
    ['applied', packet({ status: 'applied' }), ['g1'], 'ready', false, 'This packet was applied: nothing remains to apply.'],
    ['preview is read-only', packet(), ['g1'], 'preview', false, 'Preview data is read-only.'],
    ['a load under way is read-only too, and says it is a load', packet(), ['g1'], 'loading', false, 'Packets are being refreshed from the local runtime.'],
  ] as const)('Apply selected: %s', (_name, p, chosen, runtime, enabled, title) => {
    expect(applySelectedRule(p, chosen, runtime)).toEqual({ enabled, title });
  });

  it.each([
    ['ready', packet(), 'ready', true, undefined],
    ['approved', packet({ status: 'approved' }), 'ready', true, undefined],
    ['partially applied', packet({ status: 'partially_applied' }), 'ready', true, undefined],
    ['ambiguous groups block the whole packet', packet(ambiguous), 'ready', false, 'Choose change groups'],
    ['draft', packet({ status: 'draft' }), 'ready', false, 'Packet is not ready for review.'],
    ['applied, whatever reason the program gives', packet({ status: 'applied', applyBlockedReason: 'Packet is not ready' }), 'ready', false, 'This packet was applied: nothing remains to apply.'],
    ['preview', packet(), 'preview', false, 'Preview data is read-only.'],
  ] as const)('Apply: %s', (_name, p, runtime, enabled, title) => {
    expect(applyRule(p, runtime)).toEqual({ enabled, title });
  });

  it.each([
    ['ready', packet(), 'ready', true, undefined],
    // Discarding an applied packet undoes it.
    ['applied', packet({ status: 'applied' }), 'ready', true, undefined],
    ['already discarded', packet({ status: 'discarded' }), 'ready', false, 'Packet is already discarded.'],
    ['preview', packet(), 'preview', false, 'Preview data is read-only.'],
  ] as const)('Discard: %s', (_name, p, runtime, enabled, title) => {
    expect(discardRule(p, runtime)).toEqual({ enabled, title });
  });

  it.each([
    ['ready', packet(), 'ready', true, undefined],
    ['partially applied', packet({ status: 'partially_applied', appliedGroupIds: ['g1'] }), 'ready', true, undefined],
    ['discarded', packet({ status: 'discarded' }), 'ready', false, 'Packet is not ready for review.'],
    ['applied', packet({ status: 'applied' }), 'ready', false, 'Packet is not ready for review.'],
    ['preview', packet(), 'preview', false, 'Preview data is read-only.'],
  ] as const)('a change-group box: %s', (_name, p, runtime, enabled, title) => {
    expect(groupBoxRule(p, runtime)).toEqual({ enabled, title });
  });
});

describe('packet buttons while an action runs', () => {
  const open = { enabled: true, title: undefined };
  const blocked = { enabled: false, title: 'Conflicts need choices' };
  // A busy family names the action that keeps it shut; no reason blames the runtime, which is answering.
  it.each([
    ['nothing runs: the button\'s own rule', open, null, open],
    ['nothing runs: its own reason stands', blocked, null, blocked],
    ['an apply runs', open, 'apply', { enabled: false, title: 'A packet is being applied; wait until it finishes.' }],
    ['a discard runs, over a reason of its own', blocked, 'discard', { enabled: false, title: 'A packet is being discarded; wait until it finishes.' }],
    ['an apply of groups runs', open, 'applySelected', { enabled: false, title: 'Selected changes are being applied; wait until they finish.' }],
  ] as const)('%s', (_name, rule, running, expected) => {
    expect(whileRunning(rule, running)).toEqual(expected);
  });

});

describe('packet selection', () => {
  it('offers only groups not yet applied, and drops stale choices', () => {
    const partial = packet({ status: 'partially_applied', appliedGroupIds: ['g1'] });
    expect(openGroups(partial).map((g) => g.groupId)).toEqual(['g2']);
    expect(liveChoice(partial, ['g1', 'g2'])).toEqual(['g2']);
  });

  it('follows the list: selected, else first ready, else first', () => {
    const a = packet({ packetId: 'a', status: 'applied' });
    const b = packet({ packetId: 'b' });
    expect(focusPacket([a, b], 'a')?.packetId).toBe('a');
    expect(focusPacket([a, b], 'gone')?.packetId).toBe('b');
    expect(focusPacket([a], 'gone')?.packetId).toBe('a');
    expect(focusPacket([], null)).toBeNull();
  });
});

describe('correctness gate rows', () => {
  const check = (name: string, status = 'passed', requiresCheckoff = false) => ({
    name,
    status,
    detail: 'd',
    requiresCheckoff,
  });
  const checks = [
    check('Dry-run gate'),
    check('Adversarial check gate'),
    check('Human sign-off gate'),
    check('Capability grant gate'),
    check('TavrinPublishRequest::validate'),
    check('Evidence', 'failed'),
    check('Grounding', 'passed', true),
  ];
  const shown = (sourceKind: string) =>
    gateRows(packet({ sourceKind, checks })).map((r) => [r.name, r.status, r.ticked, r.note]);

  it('never ticks the fixed sample gates of a studio publish, nor calls them passed', () => {
    expect(shown('studio_publish')).toEqual([
      ['Dry-run gate', 'not verified', false, FIXED_SAMPLE_NOTE],
      ['Adversarial check gate', 'not verified', false, FIXED_SAMPLE_NOTE],
      ['Human sign-off gate', 'not verified', false, FIXED_SAMPLE_NOTE],
      ['Capability grant gate', 'not verified', false, FIXED_SAMPLE_NOTE],
      ['TavrinPublishRequest::validate', 'passed', true, null],
      ['Evidence', 'failed', false, null],
      ['Grounding', 'passed', false, null],
    ]);
  });

  it('ticks passed checks of other packets by their status alone', () => {
    expect(shown('tavrin_run')).toEqual([
      ['Dry-run gate', 'passed', true, null],
      ['Adversarial check gate', 'passed', true, null],
      ['Human sign-off gate', 'passed', true, null],
      ['Capability grant gate', 'passed', true, null],
      ['TavrinPublishRequest::validate', 'passed', true, null],
      ['Evidence', 'failed', false, null],
      ['Grounding', 'passed', false, null],
    ]);
  });
});

describe('what a packet says beside its buttons and in place of its files', () => {
  const blocked = (applyBlockedReason: string, applyBlockedCode: string) => packet({ applyBlockedReason, applyBlockedCode });
  // Whatever the program gives as its reason stands as text; the page adds none of its own.
  it.each([
    ['an appliable packet', packet(), 'ready', null],
    ['a handoff with nothing to write', blocked('Nothing to apply', 'nothing_to_apply'), 'ready', 'Apply is unavailable: Nothing to apply'],
    ['a package packet', blocked('Package lifecycle Apply is not implemented', 'package_lifecycle_apply_is_not_implemented'), 'ready', 'Apply is unavailable: Package lifecycle Apply is not implemented'],
    ['an open re-anchor check', blocked('Correctness checks need confirmation', 'correctness_checks_need_confirmation'), 'ready', 'Apply is unavailable: Correctness checks need confirmation'],
    ['a packet the list does not call ready', packet({ status: 'draft' }), 'ready', 'Apply is unavailable: Packet is not ready for review.'],
    // The program calls a packet done with "not ready"; the page says what became of it.
    ['an applied packet', packet({ status: 'applied', applyBlockedReason: 'Packet is not ready', applyBlockedCode: 'packet_not_ready' }), 'ready', 'This packet was applied: nothing remains to apply.'],
    ['a discarded packet', packet({ status: 'discarded', applyBlockedReason: 'Packet is not ready', applyBlockedCode: 'packet_not_ready' }), 'ready', 'This packet was discarded.'],
    ['the preview, whose reason is the buttons\' title', blocked('Nothing to apply', 'nothing_to_apply'), 'preview', null],
  ] as const)('%s', (_name, p, runtime, note) => {
    expect(applyBlockedNote(p, runtime)).toBe(note);
  });

  it.each([
    ['an open packet whose base moved', packet({ stale: true }), true],
    ['an applied packet', packet({ stale: true, status: 'applied' }), false],
    ['a discarded packet', packet({ stale: true, status: 'discarded' }), false],
    ['an open packet at its base', packet(), false],
  ] as const)('"Base moved" for %s: %s', (_name, p, shown) => {
    expect(showsBaseMoved(p)).toBe(shown);
  });

  const diff = { path: 'a.txt', groupIds: ['g1'], hunks: [] };
  it.each([
    ['file diffs', packet({ fileDiffs: [diff] }), { kind: 'files' }],
    ['groups without files', packet(), { kind: 'said', text: 'This packet changes no file; its changes are listed under Apply selection.' }],
    ['an applied packet', packet({ status: 'applied', groupedChanges: [], appliedGroupIds: ['g1', 'g2'] }), { kind: 'said', text: 'Applied: 2 change groups were written. Nothing remains to apply.' }],
    ['a discarded packet', packet({ status: 'discarded' }), { kind: 'said', text: 'Discarded: none of its changes remain in the workspace.' }],
    ['nothing at all', packet({ groupedChanges: [] }), { kind: 'said', text: 'No file changes in this packet.' }],
  ] as const)('shows %s', (_name, p, content) => {
    expect(packetContent(p)).toEqual(content);
  });
});

// A packet is told by its number among its matter's packets, never by the program's id.
describe('a packet by its name', () => {
  const named = (...ids: string[]) => {
    const list = ids.map((packetId) => packet({ packetId }));
    return list.map((p) => packetName(p, list));
  };
  it.each([
    ['ids that end in their numbers keep them', ['pk-walk-2', 'pk-walk-1'], ['packet 2', 'packet 1']],
    ['a number with leading zeros', ['pk-walk-03'], ['packet 3']],
    ['an id without a number numbers all in order', ['pk-walk-4', 'packet-cc28-package-install-ab12cd'], ['packet 1', 'packet 2']],
    ['two ids with the same number number all in order', ['pk-a-1', 'pk-b-1'], ['packet 1', 'packet 2']],
  ])('%s', (_, ids, names) => {
    expect(named(...ids)).toEqual(names);
  });

  it.each([
    ['tavrin_run', 'From a tavrin run'],
    ['docx_reimport', 'From a re-imported document'],
    ['some_new_kind', 'From some new kind'],
  ])('where %s came from', (kind, words) => {
    expect(sourceWords(kind)).toBe(words);
  });
});
