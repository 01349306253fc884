import { describe, expect, it } from 'vitest';
import { catalogErrorText, packageRequest, statusLabel, tavrinRunRequest, versionPin, visibleEntries } from './customize';
import { catalogEntry as entry } from './fixtures';

const tavrin = (fields: { key: string; value: string }[]) =>
  entry('t', { section: 'tavrins', canonicalRef: { refType: 'tavrin_registry_ref', fields } });

describe('the cards of a section', () => {
  const entries = [
    entry('zeta', { status: 'preview', badges: ['Workflow Pack'] }),
    entry('alpha', { status: 'mystery' }),
    entry('mid', { status: 'available', examples: ['Inspect publisher details'] }),
    entry('skill', { section: 'skills', status: 'built-in' }),
  ];
  const ids = (view: Partial<Parameters<typeof visibleEntries>[1]>) =>
    visibleEntries(entries, { section: 'packs', search: '', filter: 'all', sort: 'recommended', ...view }).map((e) => e.id);

  it.each([
    ['catalog order', {}, ['zeta', 'alpha', 'mid']],
    ['search through badges, any case', { search: 'WORKFLOW' }, ['zeta']],
    ['search through examples', { search: 'publisher det' }, ['mid']],
    ['a status filter', { filter: 'preview' as const }, ['zeta']],
    ['status sort, an unknown status last', { sort: 'status' as const }, ['mid', 'zeta', 'alpha']],
    ['name sort', { sort: 'name' as const }, ['alpha', 'mid', 'zeta']],
    ['no match', { search: 'nothing like it' }, []],
  ])('%s', (_, view, expected) => expect(ids(view)).toEqual(expected));

  it('labels known statuses and shows others as they are', () => {
    expect(['built-in', 'update-available', 'odd'].map(statusLabel)).toEqual(['Built-in', 'Update available', 'odd']);
  });
});

describe('the version pin of a run', () => {
  it.each([
    [undefined, { major: 1, minor: 0, patch: 0 }],
    ['2.3.4', { major: 2, minor: 3, patch: 4 }],
    ['2.3.4.9', { major: 2, minor: 3, patch: 4 }],
    ['1.2.3-beta', { major: 1, minor: 2, patch: 3 }],
    ['1.2', null],
    ['1.x.0', null],
    ['', null],
  ])('%s', (text, pin) => expect(versionPin(text)).toEqual(pin));
});

describe('the requests an entry turns into', () => {
  const pinned = [
    { key: 'tavrin_id', value: 'tavrin-transcript-to-stories' },
    { key: 'version', value: '1.0.0' },
  ];
  it.each([
    ['no workspace', tavrin(pinned), null, 'ready', 'Choose a workspace before running a tavrin.'],
    ['not a tavrin', entry('p'), 'ws1', 'ready', 'Catalog entry is not a tavrin run target.'],
    ['preview data', tavrin(pinned), 'ws1', 'preview', 'Tavrin runs require the local desktop runtime.'],
    ['no tavrin id', tavrin([]), 'ws1', 'ready', 'Catalog entry is missing its tavrin id.'],
    ['two-part pin', tavrin([{ key: 'tavrin_id', value: 'x' }, { key: 'version', value: '1.2' }]), 'ws1', 'ready', 'Catalog entry has an invalid version pin.'],
  ] as const)('a run refused: %s', (_, e, workspaceId, runtime, error) => {
    expect(tavrinRunRequest(e, workspaceId, runtime, 5)).toEqual({ ok: false, error });
  });

  it('a run sends the pinned version and a clock-made run id', () => {
    expect(tavrinRunRequest(tavrin(pinned), 'ws1', 'ready', 1234)).toEqual({
      ok: true,
      req: { workspaceId: 'ws1', tavrin: { tavrinId: 'tavrin-transcript-to-stories', version: { major: 1, minor: 0, patch: 0 } }, runId: 'customize-1234' },
    });
  });

  it.each([
    ['install', 'packageInstall', 'install'],
    ['update', 'packageInstall', 'upgrade'],
    ['rollback', 'packageRollback', 'rollback'],
  ] as const)('%s goes to %s as "%s"', (action, command, lifecycleAction) => {
    expect(packageRequest(entry('p'), action, 'ws1', 'ready')).toEqual({
      ok: true,
      req: { command, req: { workspaceId: 'ws1', packageId: 'pkg-p', lifecycleAction } },
    });
  });

  it.each([
    ['no workspace', entry('p'), null, 'ready', 'Choose a workspace before staging a package Review packet.'],
    ['not a package', tavrin(pinned), 'ws1', 'ready', 'Catalog entry is not a workspace package.'],
    ['preview data', entry('p'), 'ws1', 'preview', 'Package lifecycle staging requires the local desktop runtime.'],
    ['no package id', entry('p', { canonicalRef: { refType: 'workspace_package', fields: [] } }), 'ws1', 'ready', 'Catalog entry is missing its package id.'],
  ] as const)('staging refused: %s', (_, e, workspaceId, runtime, error) => {
    expect(packageRequest(e, 'install', workspaceId, runtime)).toEqual({ ok: false, error });
  });
});

it('a catalog failure shows a text as itself, a record as its JSON', () => {
  expect([catalogErrorText('down'), catalogErrorText({ kind: 'internal', message: 'x' }), catalogErrorText(undefined)]).toEqual([
    'down',
    '{"kind":"internal","message":"x"}',
    'The local Customize catalog is not available.',
  ]);
});
