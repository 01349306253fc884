import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { assertServed, command, quickStart, screenshot, withPage } from './browser.mjs';
import { startServer } from './server.mjs';

process.env.TAVRINS_HARNESS_LIVE = '0';

async function gridOf(server, workspaceId) {
  const answer = await command(server, 'tabular_create_grid', { req: { workspaceId, title: 'License portfolio' } });
  return answer.resolved.grid;
}

const feeOf = (grid, rowId) => grid.rows.find((r) => r.rowId === rowId).cells.find((c) => c.columnId === 'col-fees');

// The Table tab against the real backend: a verdict from the source reader
// changes only the grid of the workspace it was given in, even when another
// workspace's grid (whose id sorts first) carries the same grid id.
describe('table tab', { timeout: 150_000 }, () => {
  let server;

  before(async () => {
    server = await startServer();
  });

  after(async () => {
    await server?.stop();
  });

  it('confirms a cell from the source reader', { timeout: 120_000 }, async (t) => {
    await assertServed(server, ['tabular_create_grid', 'tabular_run_column', 'tabular_confirm_cell', 'tabular_set_verdict', 'workspace_create_quick_start']);
    const parent = path.join(server.home, 'home', 'projects');
    await mkdir(parent, { recursive: true });

    await withPage(async (page) => {
      await page.goto(server.url);
      await page.getByTestId('library').getByText('Create your first project').waitFor();
      // Selecting the first workspace loads its grid.
      await quickStart(page, parent, 'Alpha matter');
      await page.getByRole('tab', { name: 'Table' }).click();
      const tab = page.getByTestId('table-tab');
      await tab.getByText('2 of 6 critical cells confirmed').waitFor();
      await page.getByRole('button', { name: 'Workspaces' }).click();
      await quickStart(page, parent, 'Beta matter');
      const { workspaces } = (await command(server, 'workspace_list', { req: {} })).resolved;
      const id = (name) => workspaces.find((w) => w.displayName === name).workspaceId;
      assert.ok(id('Alpha matter') < id('Beta matter'));

      await t.test('the Table tab shows the grid and its gate', async () => {
        await page.getByRole('tab', { name: 'Table' }).click();
        await tab.getByText('2 of 6 critical cells confirmed').waitFor();
        await tab.getByText('Export gated').waitFor();
        await tab.getByText('4 critical cells need individual checkoff · 8 included material cells need checkoff · 2 cells are stale or errored · 5 source hashes changed').waitFor();
        await tab.getByText('Analysis').waitFor();
        await tab.getByText('2 observations').waitFor();
        assert.equal(await tab.getByTestId('grid-row').count(), 3);
        await tab.getByTestId('cell-row-license-b-col-scope').getByText('could not be safely supported').waitFor();
        await tab.getByTestId('cell-row-license-c-col-scope').getByText('Rerun').waitFor();
        await screenshot(page, 'table-tab.png');
      });

      await t.test('License_B rejected fee confirmed in the source reader', async () => {
        await tab.getByTestId('cell-row-license-b-col-fees').getByRole('button').click();
        const reader = page.getByRole('dialog', { name: 'Source reader' });
        await reader.getByText('License_B.pdf · License fees').waitFor();
        await reader.getByText('C052 · page 9, clause 13').waitFor();
        await reader.getByText('4% plus minimum license').waitFor();
        await reader.getByTestId('reader-chips').getByText('rejected').waitFor();
        await screenshot(page, 'table-reader.png');
        await reader.getByRole('button', { name: 'Confirm' }).click();
        await reader.getByTestId('reader-chips').getByText('confirmed').waitFor();
        await tab.getByText('3 of 6 critical cells confirmed').waitFor();
        await reader.getByRole('button', { name: 'Close source reader' }).click();
        await reader.waitFor({ state: 'detached' });
      });

      await t.test('only the workspace it was given in changed', async () => {
        assert.equal(feeOf(await gridOf(server, id('Beta matter')), 'row-license-b').gateStatus, 'confirmed');
        const first = await gridOf(server, id('Alpha matter'));
        assert.equal(first.gate.confirmedCritical, 2);
        assert.equal(feeOf(first, 'row-license-b').gateStatus, 'rejected');
      });
    });
  });

  it('shows the sample grid in preview without a backend call', { timeout: 60_000 }, async () => {
    await withPage(async (page) => {
      const unanswered = new Set(['workspace_list', 'review_packet_list', 'harness_list_runs']);
      const tabularCalls = [];
      await page.route('**/__bridge/invoke', async (route) => {
        const call = route.request().postDataJSON();
        if (String(call?.cmd).startsWith('tabular_')) tabularCalls.push(call.cmd);
        if (!unanswered.has(call?.cmd)) return route.continue();
        return route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ rejected: `Command ${call.cmd} not found` }) });
      });
      await page.goto(server.url);
      await page.getByTestId('notice').getByText('Preview data', { exact: true }).waitFor();
      await page.getByTestId('library').getByRole('button', { name: /Sample workspace/ }).click();
      await page.getByRole('tablist', { name: 'Workspace views' }).getByRole('tab', { name: 'Table' }).click();
      const tab = page.getByTestId('table-tab');
      await tab.getByText('2 of 6 critical cells confirmed').waitFor();
      await tab.getByText('License agreement review · 4').waitFor();
      await tab.getByTestId('cell-row-license-b-col-fees').getByRole('button').click();
      await page.getByRole('dialog', { name: 'Source reader' }).getByRole('button', { name: 'Confirm' }).click();
      await tab.getByText('3 of 6 critical cells confirmed').waitFor();
      await tab.getByText(/^3 critical cells need individual checkoff/).waitFor();
      await screenshot(page, 'table-preview.png');
      assert.deepEqual(tabularCalls, []);
    });
  });
});
