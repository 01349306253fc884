import { describe, expect, it } from 'vitest';
import { packetNumberLabel, quickStartWorkspaceId, refusedNameReason, refusedQuickStartField, statusText } from './ids';

describe('quickStartWorkspaceId', () => {
  it.each([
    ['  My Project ', 'my-project'],
    ['Akte Müller/2024', 'akte-m-ller-2024'],
    ['--x--', 'x'],
    ['Case #12: Smith v. Jones', 'case-12-smith-v-jones'],
    ['!!!', 'workspace-1700000000000'],
    ['', 'workspace-1700000000000'],
  ])('%j → %j', (name, id) => {
    expect(quickStartWorkspaceId(name, 1_700_000_000_000)).toBe(id);
  });
});

describe('packetNumberLabel', () => {
  it.each([
    ['packet-42', '#42'],
    ['packet_7', '#7'],
    ['review#003', '#003'],
    ['123', '#123'],
    ['packet42', 'packet42'],
    ['packet-intake-summary', 'packet-intake-summary'],
  ])('%j → %j', (id, label) => {
    expect(packetNumberLabel(id)).toBe(label);
  });

  it('shows statuses with blanks', () => {
    expect(statusText('ready_for_review')).toBe('ready for review');
  });
});

describe('refusedNameReason', () => {
  it.each([
    ['Akte Weber ./. Nordlicht', '"/" is not allowed in a project name'],
    ['Akte Weber: Nordlicht', '":" is not allowed in a project name'],
    ['C:\\Akten', '":" is not allowed in a project name'],
    ['Akte "Weber"', '"\"" is not allowed in a project name'],
    ['Akte\u0007Weber', 'U+0007 is not allowed in a project name'],
    ['Akte\u0085Weber', 'U+0085 is not allowed in a project name'],
    [' .. ', 'a project name cannot be ".."'],
    ['   ', 'a project name cannot be empty'],
    ['Akte Müller 2024 (Entwurf).', null],
    ['  Akte Weber  ', null],
    ['a'.repeat(200), null],
    ['a'.repeat(201), 'a project name can be at most 200 bytes long (a letter with an accent takes two)'],
    ['ü'.repeat(101), 'a project name can be at most 200 bytes long (a letter with an accent takes two)'],
  ])('%j: %j', (name, reason) => {
    expect(refusedNameReason(name)).toBe(reason);
  });
});

describe('refusedQuickStartField', () => {
  it.each([
    ['a name with a refused character is the name\'s', 'forbidden', 'Akte Weber ./. Nordlicht', 'name'],
    // The program refused something else (say a location inside its own store): no field is to blame.
    ['a refusal of a name the program takes names no field', 'forbidden', 'Akte Weber', null],
    ['a taken folder is the name\'s', 'conflict', 'Akte Weber', 'name'],
    ['a location that is no folder is the location\'s', 'notFound', 'Akte Weber', 'location'],
    ['another failure names no field', 'internal', 'Akte Weber', null],
    ['a failure without a kind names no field', null, 'Akte Weber', null],
  ])('%s', (_name, kind, name, field) => {
    expect(refusedQuickStartField(kind, name)).toBe(field);
  });
});
