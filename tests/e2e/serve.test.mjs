import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { packetButton, post, screenshot, withPage } from './browser.mjs';
import { startServer } from './server.mjs';

const sessionCall = { cmd: 'auth_session_boundary', args: null, window: 'main' };

describe('serve front door', { timeout: 120_000 }, () => {
  let server;

  before(async () => {
    server = await startServer();
  });

  after(async () => {
    await server?.stop();
  });

  it('answers calls only with the token and from its own origin', { timeout: 30_000 }, async () => {
    const allowed = await post(server, { 'X-Tavrins-Token': server.token }, sessionCall);
    assert.equal(allowed.status, 200);
    assert.equal(JSON.parse(allowed.text).resolved.localActivePrincipal.displayLabel, 'Local user');

    assert.equal((await post(server, {}, sessionCall)).status, 401);
    assert.equal((await post(server, { 'X-Tavrins-Token': 'not-the-token' }, sessionCall)).status, 401);

    const foreign = await post(server, { 'X-Tavrins-Token': server.token, Origin: 'http://evil.example' }, sessionCall);
    assert.equal(foreign.status, 403);
  });

  it('shows the read-only preview when the workspace commands do not answer', { timeout: 60_000 }, async () => {
    await withPage(async (page) => {
      // A backend that does not answer the full load, as an older or broken
      // build would: the page must fall back to its read-only sample data.
      const unanswered = new Set(['workspace_list', 'review_packet_list', 'harness_list_runs']);
      await page.route('**/__bridge/invoke', async (route) => {
        const call = route.request().postDataJSON();
        if (!unanswered.has(call?.cmd)) return route.continue();
        return route.fulfill({
          status: 200,
          contentType: 'application/json',
          body: JSON.stringify({ rejected: `Command ${call.cmd} not found` }),
        });
      });
      await page.goto(server.url);
      assert.equal(await page.title(), 'tavrins');
      assert.equal(await page.getAttribute('html', 'lang'), 'en');

      const notice = page.getByTestId('notice');
      await notice.getByText('Preview data', { exact: true }).waitFor();
      assert.match(await notice.innerText(), /Local runtime is not available in this preview: Command \S+ not found/);

      const library = page.getByTestId('library');
      await library.getByText('Sample workspace').first().waitFor();
      assert.equal(await library.getByTestId('workspace-row').count(), 3);
      await library.getByText('3 workspaces', { exact: true }).waitFor();
      await page.getByRole('complementary', { name: 'Sidebar' }).getByText('Preview data', { exact: true }).waitFor();
      await screenshot(page, 'library.png');

      // The search narrows the list without regard to case.
      await page.getByLabel('Search').fill('ONBOARDING');
      assert.equal(await library.getByTestId('workspace-row').count(), 1);
      await page.getByLabel('Search').fill('');

      await library.getByRole('button', { name: /Sample workspace/ }).click();
      await page.getByTestId('workbench').waitFor();
      await page.getByTestId('inspector').getByText('Sample workspace').first().waitFor();

      await page.getByRole('tablist', { name: 'Workspace views' }).getByRole('tab', { name: 'Review', exact: true }).click();
      const review = page.getByTestId('review-tab');
      assert.equal(await review.getByTestId('packet').count(), 2);
      for (const name of ['Apply', 'Apply selected', 'Discard']) {
        const buttons = review.getByRole('button', { name, exact: true });
        for (let i = 0; i < (await buttons.count()); i += 1) {
          assert.equal(await buttons.nth(i).isDisabled(), true, `${name} is disabled in preview`);
          assert.equal(await buttons.nth(i).getAttribute('title'), 'Preview data is read-only.');
        }
      }
      await review.getByText('Base moved').waitFor({ state: 'detached' });
      assert.equal(await review.getByText(/ · \d choices$/).count(), 6);
      await screenshot(page, 'review.png');

      // The changes view keeps packet actions read-only as well.
      await page.getByTestId('inspector').getByRole('tab', { name: /^Changes/ }).click();
      const changes = page.getByTestId('changes-view');
      await changes.getByText('Changes', { exact: true }).waitFor();
      assert.equal(await packetButton(changes, 'Apply').isDisabled(), true);
      await screenshot(page, 'changes.png');

      // A preview file opens with sample text, never as markup.
      await page.getByTestId('inspector').getByRole('tab', { name: 'All files' }).click();
      await page.getByTestId('file-tree').getByText('README.md').click();
      await page.getByTestId('file-preview').getByText(/Sample preview of README\.md/).waitFor();
    });
  });

  it('accepts a typed location when the native folder picker is missing', { timeout: 60_000 }, async () => {
    await withPage(async (page) => {
      await page.goto(server.url);
      await page.getByTestId('library').waitFor();
      await page.getByRole('button', { name: 'New project' }).click();
      const dialog = page.getByRole('dialog', { name: 'Create project' });
      await dialog.getByRole('button', { name: 'Browse…' }).click();
      await page.getByTestId('notice').getByText('Folder picker unavailable').waitFor();
      // A browser has none, and the notice says where the folder goes instead.
      await page.getByTestId('notice').getByText('A browser has no folder picker: type the folder in Location.').waitFor();
      await dialog.getByPlaceholder('Choose where to create the project').fill('/tmp/typed/location');
      await dialog.getByPlaceholder('My project').fill('Typed project');
      assert.equal(await dialog.getByPlaceholder('Choose where to create the project').inputValue(), '/tmp/typed/location');
      assert.equal(await dialog.getByRole('button', { name: 'Create', exact: true }).isEnabled(), true);
    });
  });
});
