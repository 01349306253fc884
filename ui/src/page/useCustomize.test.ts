import { describe, expect, it, vi } from 'vitest';
import type { CustomizeCatalogEntryDto } from '../api';
import { catalogEntry as entry } from '../logic/fixtures';
import { catalogLoaded } from './customize';
import { ok, packet, readyState, refused, ws } from './fixtures';
import type { LoadResult } from './acrossSlices';
import { PageStore } from './store';
import { customizeActions } from './useCustomize';
import type { CustomizeCommands } from './useCustomize';

const pack = entry('pack.pm-teamwork.bundle.v1', {
  canonicalRef: { refType: 'workspace_package', fields: [{ key: 'package_id', value: 'pack.pm-teamwork.starter' }] },
});
const badPin = entry('t', {
  section: 'tavrins',
  canonicalRef: {
    refType: 'tavrin_registry_ref',
    fields: [
      { key: 'tavrin_id', value: 'x' },
      { key: 'version', value: '1.2' },
    ],
  },
});

function setup(install: CustomizeCommands['packageInstall'], load: LoadResult = 'ready') {
  const store = new PageStore(readyState([ws('ws1')]));
  const commands = {
    customizeCatalogList: vi.fn(() => ok({ entries: [pack] as CustomizeCatalogEntryDto[], uiState: 'success' as const })),
    customizeCatalogGet: vi.fn(),
    tavrinRun: vi.fn(),
    packageInstall: vi.fn(install),
    packageRollback: vi.fn(),
  };
  // The full load brings the staged packet into the list, as the backend's would.
  const reload = vi.fn(async (): Promise<LoadResult> => {
    store.update((s) => ({ ...s, packets: { ...s.packets, list: [packet('packet-x', 'ws1')] } }));
    return load;
  });
  return { store, commands, reload, customize: customizeActions(store, commands, reload, () => 7) };
}

const staged = () => ok({ packageId: 'pack.pm-teamwork.starter', reviewPacketId: 'packet-x', uiState: 'needsReview' as const });

describe('customize actions', () => {
  it('"Review update" sends "upgrade", loads, and shows the packet in the Review tab', async () => {
    const { store, commands, reload, customize } = setup(staged);
    await customize.stage(pack, 'update');
    expect(commands.packageInstall).toHaveBeenCalledWith({ workspaceId: 'ws1', packageId: 'pack.pm-teamwork.starter', lifecycleAction: 'upgrade' });
    expect(reload).toHaveBeenCalledOnce();
    expect([store.state.packets.selectedId, store.state.route, store.state.entityTab]).toEqual(['packet-x', 'workbench', 'review']);
    expect(store.state.notice).toEqual({ tone: 'success', title: 'Package Review packet ready', detail: 'Its changes are ready for review in the Review tab.' });
  });

  it('an answer without a packet id is a failure under the buttons', async () => {
    const { store, reload, customize } = setup(() => ok({ packageId: 'p', uiState: 'needsReview' } as never));
    await customize.stage(pack, 'install');
    expect(store.state.customize.actionError).toBe('Package action did not stage a Review packet.');
    expect(reload).not.toHaveBeenCalled();
    expect(store.state.route).toBe('library');
  });

  it('a refused command shows its kind, and the next action clears it', async () => {
    const { store, customize } = setup(() => refused('gateBlocked'));
    await customize.stage(pack, 'install');
    expect(store.state.customize.actionError).toBe('gateBlocked');
    await customize.run(badPin);
    expect(store.state.customize.actionError).toBe('Catalog entry has an invalid version pin.');
  });

  it('a two-part pin runs no command', async () => {
    const { commands, customize } = setup(staged);
    await customize.run(badPin);
    expect(commands.tavrinRun).not.toHaveBeenCalled();
  });

  it('a stale load leaves the page where it is', async () => {
    const { store, customize } = setup(staged, 'stale');
    await customize.stage(pack, 'install');
    expect([store.state.route, store.state.entityTab, store.state.notice]).toEqual(['library', 'overview', null]);
  });

  it('a failed catalog load shows no entries and the error', async () => {
    const { store, commands, customize } = setup(staged);
    store.updateSlice('customize', (c) => catalogLoaded(c, [pack]));
    commands.customizeCatalogList.mockImplementation(() => Promise.resolve({ status: 'error' as const, error: { kind: 'internal', message: 'parse Customize catalog index: x' } }) as never);
    await customize.load('ws1');
    expect(commands.customizeCatalogList).toHaveBeenCalledWith({ workspaceId: 'ws1', section: null });
    expect(store.state.customize.entries).toEqual([]);
    expect(store.state.customize.loadError).toBe('{"kind":"internal","message":"parse Customize catalog index: x"}');
  });
});
