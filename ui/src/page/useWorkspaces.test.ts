import { describe, expect, it, vi } from 'vitest';
import type { CommandResult, WorkspaceListResp } from '../api';
import { ok, readyState, refused, startState, ws } from './fixtures';
import { PageStore } from './store';
import { workspaceActions } from './useWorkspaces';
import type { FolderPicker, WorkspaceCommands } from './useWorkspaces';

// Only the commands a test reaches are given; each answers with the least the page reads.
function setup(store: PageStore, change: Record<string, unknown> = {}) {
  const commands = {
    workspaceList: vi.fn(() => ok<WorkspaceListResp>({ workspaces: [ws('a')], uiState: 'success' })),
    reviewPacketList: vi.fn(() => ok({ packets: [], uiState: 'success' as const })),
    harnessListRuns: vi.fn(() => ok({ runs: [], uiState: 'success' as const })),
    workspaceCreateQuickStart: vi.fn(() => ok({ workspace: ws('new'), uiState: 'success' as const })),
    workspaceArchive: vi.fn(() => ok({ warnings: [], uiState: 'success' as const })),
    ...change,
  } as unknown as WorkspaceCommands;
  return { commands, actions: workspaceActions(store, commands, () => null) };
}

describe('workspace actions', () => {
  it('a catch-up takes the lists while the page stays ready and its notice stands; a load begun after it wins', async () => {
    const created = { tone: 'success', title: 'Workspace created', detail: 'Starter files are ready and your work stays on this device.' } as const;
    const store = new PageStore({ ...readyState([ws('a')]), notice: created });
    const answers: Array<(r: CommandResult<WorkspaceListResp>) => void> = [];
    const { actions } = setup(store, { workspaceList: () => new Promise((r) => answers.push(r)) });
    const listed = (...ids: string[]) => ({ status: 'ok' as const, data: { workspaces: ids.map((id) => ws(id)), uiState: 'success' as const } });

    const caughtUp = actions.catchUp();
    await Promise.resolve();
    expect(store.state.runtime).toBe('ready');
    answers[0]?.(listed('a', 'b'));
    await caughtUp;
    expect(store.state).toMatchObject({ runtime: 'ready', notice: created, workspaces: { list: [ws('a'), ws('b')], selectedId: 'a' } });

    const late = actions.catchUp();
    const load = actions.reload();
    answers[2]?.(listed('a', 'b', 'c'));
    expect(await load).toBe('ready');
    answers[1]?.(listed('a'));
    await late;
    expect(store.state.workspaces.list).toEqual([ws('a'), ws('b'), ws('c')]);
  });

  it('a quick start overtakes a load begun before it', async () => {
    let listed!: (r: CommandResult<WorkspaceListResp>) => void;
    const store = new PageStore(startState());
    const { actions } = setup(store, { workspaceList: () => new Promise((r) => (listed = r)) });
    const load = actions.reload();
    expect(await actions.createQuickStart({ workspaceId: 'new', name: 'New', location: '/p', template: 'empty' })).toEqual({ created: true });
    listed({ status: 'ok', data: { workspaces: [ws('old')], uiState: 'success' } });
    expect(await load).toBe('stale');
    expect(store.state).toMatchObject({ runtime: 'ready', workspaces: { list: [ws('new')], selectedId: 'new' } });
  });

  // The dialog takes the person to the field the refusal is about, with the notice's words.
  it.each([
    ['a refused name says which character', 'Akte Weber ./. Nordlicht', 'forbidden', 'forbidden: "/" is not allowed in a project name', 'name'],
    // A name the program takes was not the reason: the kind stands alone.
    ['another refusal keeps its kind', 'Akte Weber', 'forbidden', 'forbidden', null],
    // A bare kind that leaves the person stuck says what to do next.
    ['a taken name says to choose another', 'Akte Weber ./. Nordlicht', 'conflict', 'conflict: a matter or a folder of that name already exists in this location; choose another name', 'name'],
    ['a missing location is the location\'s', 'Akte Weber', 'notFound', 'notFound: the location is no folder that exists; choose an existing folder', 'location'],
  ])('%s', async (_name, name, kind, detail, field) => {
    const store = new PageStore(readyState([ws('a')]));
    const { actions } = setup(store, { workspaceCreateQuickStart: vi.fn(() => refused(kind)) });
    expect(await actions.createQuickStart({ workspaceId: 'x', name, location: '/p', template: 'empty' })).toEqual({
      created: false,
      field,
      message: `Workspace not created. ${detail}`,
    });
    // Where the focus goes to a field, that field reads the notice's words, and no live region says them.
    expect(store.state.notice).toEqual({ tone: 'error', title: 'Workspace not created', detail, saidByFocus: field !== null });
  });

  it('a lifecycle action runs the full load before it reports', async () => {
    const store = new PageStore(readyState([ws('a')]));
    const { commands, actions } = setup(store, {
      workspaceArchive: vi.fn(() => ok({ warnings: ['uncapturedChanges' as const], uiState: 'success' as const })),
    });
    expect(await actions.lifecycle('archive', ws('a'))).toBe(true);
    expect(commands.workspaceList).toHaveBeenCalledOnce();
    expect(store.state.notice).toMatchObject({ tone: 'warning', title: 'Workspace archived' });
    expect(store.state.busy.lifecycle).toBeNull();
  });

  it('a failed lifecycle action leaves the lists and its confirmation as they were', async () => {
    const store = new PageStore(readyState([ws('a')], { dialogs: { createProject: false, newTask: null, restore: null, remove: ws('a') } }));
    const { commands, actions } = setup(store, { workspaceDeletePermanently: vi.fn(() => refused('conflict')) });
    expect(await actions.lifecycle('delete', ws('a'))).toBe(false);
    expect(commands.workspaceList).not.toHaveBeenCalled();
    expect(store.state.notice).toEqual({ tone: 'error', title: 'Could not delete workspace', detail: 'conflict' });
    expect(store.state.dialogs.remove).toEqual(ws('a'));
  });

  it('the stored chat place is read after the first successful load only', async () => {
    const store = new PageStore(startState());
    const location = vi.fn(() => ({ workspaceId: 'a', sessionId: null }));
    const { commands } = setup(store);
    const actions = workspaceActions(store, commands, location);
    await actions.reload();
    expect(store.state.route).toBe('workbench');
    store.update((s) => ({ ...s, route: 'library' }));
    await actions.reload();
    expect(location).toHaveBeenCalledOnce();
    expect(store.state.route).toBe('library');
  });
});

describe('the project folder picker', () => {
  it.each<[string, FolderPicker, string | null, string | null, string | null]>([
    ['a chosen folder', async () => '/home/q/matters', '/home/q/matters', null, null],
    ['a closed picker', async () => null, null, null, null],
    ['a picker that fails', () => Promise.reject(new Error('no dialog')), null, 'Folder picker unavailable', 'no dialog'],
    ['a browser, which has none', null, null, 'Folder picker unavailable', 'A browser has no folder picker: type the folder in Location.'],
  ])('%s', async (_name, pick, path, title, detail) => {
    const store = new PageStore(readyState([ws('a')]));
    const actions = workspaceActions(store, {} as WorkspaceCommands, () => null, pick);
    expect(await actions.chooseProjectFolder()).toBe(path);
    expect(store.state.notice?.title ?? null).toBe(title);
    expect(store.state.notice?.detail ?? null).toBe(detail);
  });
});
