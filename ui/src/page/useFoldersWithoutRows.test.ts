import { describe, expect, it, vi } from 'vitest';
import { ok, readyState, refused } from './fixtures';
import { shownFoldersWithoutRows } from './foldersWithoutRows';
import { PageStore } from './store';
import { foldersWithoutRowsActions } from './useFoldersWithoutRows';
import type { FoldersWithoutRowsCommands } from './useFoldersWithoutRows';

const found = ['/data/workspace-store/workspaces/akte-a', '/data/workspace-store/workspaces/akte-b'];

function setup(answer: FoldersWithoutRowsCommands['workspaceFoldersWithoutRows'], runtime: 'ready' | 'preview' | 'loading' = 'ready') {
  const store = new PageStore(readyState([], { runtime }));
  const commands = { workspaceFoldersWithoutRows: vi.fn(answer) };
  return { store, commands, actions: foldersWithoutRowsActions(store, commands) };
}

const shown = (store: PageStore) => shownFoldersWithoutRows(store.state.foldersWithoutRows);

describe('folders without a record', () => {
  it('are asked for once, and shown until dismissed', async () => {
    const { store, commands, actions } = setup(() => ok({ folders: found }));
    await actions.load();
    await actions.load();
    expect(commands.workspaceFoldersWithoutRows).toHaveBeenCalledOnce();
    expect(shown(store)).toEqual(found);
    actions.dismiss();
    expect(shown(store)).toEqual([]);
    expect(store.state.foldersWithoutRows.folders).toEqual(found);
  });

  it.each(['preview', 'loading'] as const)('are not asked for in %s', async (runtime) => {
    const { store, commands, actions } = setup(() => ok({ folders: found }), runtime);
    await actions.load();
    expect(commands.workspaceFoldersWithoutRows).not.toHaveBeenCalled();
    expect(shown(store)).toEqual([]);
  });

  it('a failed answer shows nothing and is asked again', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { store, commands, actions } = setup(() => refused('internal'));
    await actions.load();
    expect(shown(store)).toEqual([]);
    expect(warn).toHaveBeenCalledWith('Folders without a record unavailable', 'internal');
    commands.workspaceFoldersWithoutRows.mockImplementation(() => ok({ folders: found }));
    await actions.load();
    expect(shown(store)).toEqual(found);
    warn.mockRestore();
  });
});
