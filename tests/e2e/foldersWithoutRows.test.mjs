import assert from 'node:assert/strict';
import { mkdir, mkdtemp, readdir, realpath, rm, stat, truncate } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { command, screenshot, withPage } from './browser.mjs';
import { startServer } from './server.mjs';

// Two matters made by the program, its database emptied while it is stopped,
// and a start on that data folder: the library cannot list the matters, so it
// says where their folders are, until the person dismisses it.
describe('a store that lost its rows', { timeout: 150_000 }, () => {
  let home;
  let server;

  before(async () => {
    home = await mkdtemp(path.join(tmpdir(), 'tavrins-e2e-'));
  });

  after(async () => {
    await server?.stop();
    await rm(home, { recursive: true, force: true });
  });

  it('names the matter folders without a record in the library until dismissed', { timeout: 120_000 }, async () => {
    const parent = path.join(home, 'home', 'projects');
    await mkdir(parent, { recursive: true });
    const first = await startServer({ home });
    try {
      for (const [workspaceId, displayName] of [['akte-a', 'Akte A'], ['akte-b', 'Akte B']]) {
        const made = await command(first, 'workspace_create_quick_start', { req: { workspaceId, displayName, parentPath: parent, template: 'empty' } });
        assert.ok(made.resolved, JSON.stringify(made.rejected));
      }
    } finally {
      await first.stop();
    }

    const [appFolder] = await readdir(path.join(home, 'data'));
    const store = await realpath(path.join(home, 'data', appFolder, 'workspace-store'));
    await truncate(path.join(store, 'workspace-store.sqlite3'), 0);
    const folders = ['akte-a', 'akte-b'].map((id) => path.join(store, 'workspaces', id));

    server = await startServer({ home });
    await withPage(async (page) => {
      await page.goto(server.url);
      const library = page.getByTestId('library');
      const finding = library.getByRole('status', { name: '2 matter folders were found without a record' });
      await finding.waitFor();
      for (const folder of folders) await finding.getByText(folder, { exact: true }).waitFor();
      await library.getByText('Create your first project').waitFor();
      await screenshot(page, 'library-folders-without-rows.png');

      await finding.getByRole('button', { name: 'Dismiss' }).click();
      await finding.waitFor({ state: 'detached' });
    });
    for (const folder of folders) assert.ok((await stat(folder)).isDirectory(), `${folder} is gone`);
  });
});
