import assert from 'node:assert/strict';
import { access, mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { assertServed, command, packetButton, screenshot, withPage } from './browser.mjs';
import { startServer } from './server.mjs';

const storiesPath = 'tavrin-runs/idrena/user-stories.json';
const installPacket = 'packet-cc28-package-install-d69ae097ac06ecb0';

const exists = (file) =>
  access(file).then(
    () => true,
    () => false,
  );

// The Customize view in a real workspace: the built-in tavrin runs from its
// catalog entry into a packet whose apply writes the stories and whose
// discard takes them back, and a pack's install is staged as a packet that
// cannot be applied.
describe('customize view', { timeout: 150_000 }, () => {
  let server;

  before(async () => {
    server = await startServer();
  });

  after(async () => {
    await server?.stop();
  });

  it('runs the tavrin through review and stages a pack', { timeout: 120_000 }, async (t) => {
    await assertServed(server, ['customize_catalog_list', 'customize_catalog_get', 'tavrin_run', 'package_install', 'package_rollback']);
    const source = path.join(server.home, 'home', 'matter');
    await mkdir(source, { recursive: true });
    await writeFile(path.join(source, 'notes.txt'), 'Akte\n');
    const created = await command(server, 'workspace_create', { req: ['ws1', 'Matter', source] });
    assert.ok(created.resolved, JSON.stringify(created));
    const stories = path.join(created.resolved.workspace.managedPath, storiesPath);

    await withPage(async (page) => {
      await page.goto(server.url);
      await page.getByTestId('library').getByRole('button', { name: /Matter/ }).first().click();
      await page.getByTestId('workbench').waitFor();
      await page.getByRole('complementary', { name: 'Sidebar' }).getByRole('button', { name: 'Customize' }).click();
      const view = page.getByTestId('customize');
      await view.getByText('From local catalog projection').waitFor();
      await view.getByText('Workspace scoped').waitFor();
      await screenshot(page, 'customize.png');

      await t.test('Run stages packet-f03 and hands it to the Review tab', async () => {
        await view.getByRole('navigation', { name: 'Sections' }).getByRole('button', { name: /Tavrins/ }).click();
        await view.getByRole('button', { name: /Transcript to user stories/ }).click();
        await view.getByTestId('customize-detail').getByText('Tavrins run as version-pinned workflows and stage Review packets before any Apply.').waitFor();
        await view.getByRole('button', { name: 'Run', exact: true }).click();
        await page.getByTestId('notice').getByText('Review packet ready').waitFor();
        const review = page.getByTestId('review-tab');
        const packet = review.getByTestId('packet').filter({ hasText: 'packet-f03' });
        await packet.waitFor();
        await screenshot(page, 'customize-run-review.png');

        await packetButton(packet, 'Apply').click();
        await page.getByTestId('notice').getByText('Review applied').waitFor();
        assert.ok(await exists(stories), 'Apply wrote no stories file');
        await packetButton(packet, 'Discard').click();
        await page.getByTestId('notice').getByText('Review discarded').waitFor();
        assert.ok(!(await exists(stories)), 'Discard left the stories file');
      });

      await t.test('a pack stages its install as a packet Apply refuses', async () => {
        await page.getByRole('complementary', { name: 'Sidebar' }).getByRole('button', { name: 'Customize' }).click();
        await view.getByRole('navigation', { name: 'Sections' }).getByRole('button', { name: /Packs/ }).click();
        await view.getByRole('button', { name: /Teamwork starter Workflow Pack/ }).click();
        const detail = view.getByTestId('customize-detail');
        await detail.getByText('Publisher and content hash are catalog labels; no signature or digest was checked.').waitFor();
        await screenshot(page, 'customize-pack.png');
        await detail.getByRole('button', { name: 'Review install' }).click();
        await page.getByTestId('notice').getByText('Package Review packet ready').waitFor();
        const packet = page.getByTestId('review-tab').getByTestId('packet').filter({ hasText: installPacket });
        await packet.waitFor();
        const apply = packetButton(packet, 'Apply');
        assert.equal(await apply.isDisabled(), true);
        assert.equal(await apply.getAttribute('title'), 'Package lifecycle Apply is not implemented');
        await packet.getByTestId('apply-blocked').getByText('Apply is unavailable: Package lifecycle Apply is not implemented').waitFor();
        await screenshot(page, 'customize-pack-review.png');
      });
    });
  });
});
