import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { assertServed, command, screenshot, withPage } from './browser.mjs';
import { startServer } from './server.mjs';

// Creates a project from a quick start through the page, browses it and
// takes it through archive and recover.
describe('workspace flow', { timeout: 150_000 }, () => {
  let server;

  before(async () => {
    server = await startServer();
  });

  after(async () => {
    await server?.stop();
  });

  it('creates a project, previews a file, archives and recovers it', { timeout: 120_000 }, async (t) => {
    await assertServed(server, [
      'workspace_list',
      'review_packet_list',
      'harness_list_runs',
      'workspace_create_quick_start',
      'workspace_get',
      'workspace_file_tree',
      'workspace_read_file',
      'workspace_archive',
      'workspace_recover',
    ]);

    const parent = path.join(server.home, 'home', 'projects');
    await mkdir(parent, { recursive: true });

    await withPage(async (page) => {
      await page.goto(server.url);
      const library = page.getByTestId('library');

      await t.test('creates a project from a quick start and lists it', async () => {
        await library.getByText('Create your first project').waitFor();

        await page.getByRole('button', { name: 'New project' }).click();
        const dialog = page.getByRole('dialog', { name: 'Create project' });
        await dialog.getByPlaceholder('My project').fill('Akte Meyer');
        await dialog.getByPlaceholder('Choose where to create the project').fill(parent);
        await dialog.getByRole('button', { name: 'Create', exact: true }).click();
        await page.getByTestId('notice').getByText('Review step ready').waitFor();
        await dialog.getByRole('button', { name: 'Create', exact: true }).click();
        await page.getByTestId('notice').getByText('Workspace created').waitFor();

        const listed = await command(server, 'workspace_list');
        const created = listed.resolved.workspaces.filter((w) => w.displayName === 'Akte Meyer');
        assert.equal(created.length, 1);
        assert.equal(created[0].state, 'active');
        assert.equal(created[0].sourceMode, 'copy-in');
        const got = await command(server, 'workspace_get', { req: { workspaceId: created[0].workspaceId } });
        assert.deepEqual(got.resolved, { workspace: created[0], uiState: 'success' });

        await page.getByRole('button', { name: 'Workspaces', exact: true }).click();
        await library.getByText('Akte Meyer').first().waitFor();
        await screenshot(page, 'library-real.png');
      });

      await t.test('previews a starter file', async () => {
        await library.getByRole('button', { name: /Akte Meyer/ }).click();
        const tree = page.getByTestId('file-tree');
        await tree.getByText('.tavrin').click();
        await tree.getByText('settings.toml').click();
        await page.getByTestId('file-preview').locator('pre').waitFor();
        assert.notEqual((await page.getByTestId('file-preview').locator('pre').innerText()).trim(), '');
        await page.getByRole('button', { name: 'Workspaces', exact: true }).click();
      });

      await t.test('archives and recovers the project', async () => {
        // A fresh project has no applied review, so the inspector offers
        // "Finish" (disabled) instead of Archive; archive it from outside and
        // let the page follow the backend's change event.
        await library.getByRole('button', { name: /Akte Meyer/ }).click();
        await page.getByRole('button', { name: 'Workspace actions' }).click();
        assert.equal(await page.getByRole('menuitem', { name: 'Finish' }).isDisabled(), true);
        await page.keyboard.press('Escape');
        const listed = await command(server, 'workspace_list');
        const id = listed.resolved.workspaces.find((w) => w.displayName === 'Akte Meyer').workspaceId;
        assert.ok('resolved' in (await command(server, 'workspace_archive', { req: { workspaceId: id } })));

        await page.getByRole('button', { name: 'Workspaces', exact: true }).click();
        const archived = page.getByRole('region', { name: 'Archived' });
        await page.getByRole('button', { name: 'Refresh', exact: true }).click();
        await archived.getByText('Akte Meyer').waitFor();
        await archived.getByRole('button', { name: 'Recover', exact: true }).click();
        await page.getByTestId('notice').getByText('Workspace recovered').waitFor();
        await page.getByRole('region', { name: 'Recent workspaces' }).getByText('Akte Meyer').waitFor();
      });
    });
  });
});
