import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { assertServed, command, screenshot, withPage } from './browser.mjs';
import { startServer } from './server.mjs';

// The offline replay answers runs: the real agent must never be reached
// from a test. Each test file runs in its own process, so this stays here.
process.env.TAVRINS_HARNESS_LIVE = '0';

// Starts a run from the composer of a fresh quick-start project and reads
// the replayed reply in the transcript and the run roster; then opens the
// harness settings and reads the sign-in status.
describe('workbench flow', { timeout: 150_000 }, () => {
  let server;

  before(async () => {
    server = await startServer();
  });

  after(async () => {
    await server?.stop();
  });

  it('starts a run and shows the replayed reply', { timeout: 120_000 }, async (t) => {
    await assertServed(server, [
      'workspace_list',
      'review_packet_list',
      'harness_list_runs',
      'workspace_create_quick_start',
      'harness_start_run',
      'harness_cancel_run',
      'harness_auth_status',
    ]);
    const parent = path.join(server.home, 'home', 'projects');
    await mkdir(parent, { recursive: true });

    await withPage(async (page) => {
      await page.goto(server.url);
      await page.getByTestId('library').getByText('Create your first project').waitFor();
      await page.getByRole('button', { name: 'New project' }).click();
      const dialog = page.getByRole('dialog', { name: 'Create project' });
      await dialog.getByPlaceholder('My project').fill('Akte Weber');
      await dialog.getByPlaceholder('Choose where to create the project').fill(parent);
      await dialog.getByRole('button', { name: 'Create', exact: true }).click();
      await page.getByTestId('notice').getByText('Review step ready').waitFor();
      await dialog.getByRole('button', { name: 'Create', exact: true }).click();
      await page.getByTestId('notice').getByText('Workspace created').waitFor();

      await t.test('the composer starts a run and the transcript shows the reply', async () => {
        await page.getByTestId('chat').getByText('Create a chat').waitFor();
        await page.getByLabel('Run instruction').fill('Add the missing guard clause');
        await page.getByRole('button', { name: 'Send message' }).click();
        await page.getByTestId('user-turn').getByText('Add the missing guard clause').waitFor();
        const reply = page.getByTestId('assistant-turn').last();
        await reply.getByText('Added the missing guard clause.').waitFor();
        await page.getByTestId('practice-note').waitFor();
        assert.equal(await page.getByLabel('Run instruction').inputValue(), '');

        const listed = await command(server, 'harness_list_runs', { req: { workspaceId: null } });
        assert.equal(listed.resolved.runs.length, 1);
        assert.equal(listed.resolved.runs[0].title, 'Add the missing guard clause');
        await screenshot(page, 'workbench-transcript.png');
      });

      await t.test('the roster lists the finished run', async () => {
        await page.getByRole('tab', { name: 'Review' }).last().click();
        const roster = page.getByTestId('run-roster');
        await roster.getByText('Add the missing guard clause').waitFor();
        assert.equal(await roster.getByRole('button', { name: 'Stop' }).isDisabled(), true);
      });

      await t.test('settings show the harness status', async () => {
        await page.getByRole('button', { name: 'Model' }).click();
        await page.getByRole('menuitem', { name: 'Harnesses →' }).click();
        const status = page.getByTestId('harness-status');
        await status.getByText(/Connected|Needs login|CLI missing|Offline preview|Unavailable|Status unavailable/).waitFor();
        assert.equal(await page.getByRole('switch', { name: 'Live runtime' }).isChecked(), false);
        await screenshot(page, 'settings-harnesses.png');
      });
    });
  });
});
