import assert from 'node:assert/strict';
import { mkdir, rm } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { command, createMatter, focused, orFail, packetButton, withPage } from './browser.mjs';
import { startServer } from './server.mjs';

process.env.TAVRINS_HARNESS_LIVE = '0';

const sidebar = (page) => page.getByRole('complementary', { name: 'Sidebar' });

/**
 * What has the focus once `expected(arg)` holds in the page; where it never
 * comes to hold, the test fails naming what has the focus instead.
 */
async function settledFocus(page, expected, arg) {
  await orFail(page.waitForFunction(expected, arg), async () => `the focus never came where it belongs; it is on ${JSON.stringify(await focused(page))}`);
  return focused(page);
}

/** Opens the Create project dialog from the library and fills it in; the first Create is the review step. */
async function fillCreate(page, name, location) {
  await sidebar(page).getByRole('button', { name: 'Workspaces', exact: true }).click();
  await page.getByRole('button', { name: 'New project' }).click();
  const dialog = page.getByRole('dialog', { name: 'Create project' });
  await dialog.getByPlaceholder('My project').fill(name);
  await dialog.getByPlaceholder('Choose where to create the project').fill(location);
  await dialog.getByRole('button', { name: 'Create', exact: true }).click();
  await page.getByTestId('notice').getByText('Review step ready').waitFor();
  return dialog;
}

// Where the focus goes after an action takes away the control that had it:
// never to the page's body, from where the next Tab starts at the top again.
describe('focus after an action', { timeout: 200_000 }, () => {
  let server;

  before(async () => {
    server = await startServer();
  });

  after(async () => {
    await server?.stop();
  });

  it('lands on what the person reads next', { timeout: 180_000 }, async (t) => {
    await createMatter(server, 'Akte 1');

    await withPage(async (page) => {
      await page.goto(server.url);
      await page.getByTestId('library').getByRole('button', { name: /Akte 1/ }).first().click();
      await page.getByTestId('workbench').waitFor();

      await t.test('after Apply and Discard, the packet\'s header with its new state', async () => {
        await sidebar(page).getByRole('button', { name: 'Customize' }).click();
        const view = page.getByTestId('customize');
        await view.getByRole('navigation', { name: 'Sections' }).getByRole('button', { name: /^Tavrins/ }).click();
        await view.getByRole('button', { name: /Transcript to user stories/ }).click();
        await view.getByRole('button', { name: 'Run', exact: true }).click();
        await page.getByTestId('notice').getByText('Review packet ready').waitFor();
        const packet = page.getByTestId('review-tab').getByTestId('packet').filter({ hasText: 'packet-f03' });
        const steps = [
          // By keyboard, as the fault was met: Enter on the focused button.
          ['Apply', 'Review applied', 'applied', (button) => button.press('Enter')],
          ['Discard', 'Review discarded', 'discarded', (button) => button.click()],
        ];
        for (const [action, notice, status, press] of steps) {
          const button = packetButton(packet, action);
          await button.focus();
          await press(button);
          await page.getByTestId('notice').getByText(notice).waitFor();
          await packet.locator('.card-head .pill').getByText(status, { exact: true }).waitFor();
          const now = await settledFocus(page, (id) => document.activeElement?.dataset.packetHead === id, 'packet-f03');
          assert.equal(now?.packetHead, 'packet-f03', `after ${action} the focus is on ${JSON.stringify(now)}`);
          assert.match(now.name, new RegExp(`^Review packet \\d+, ${status}$`));
        }
      });

      const parent = path.join(server.home, 'home', 'projects');
      await mkdir(parent, { recursive: true });
      const refusals = [
        ['a name the program refuses', 'Akte Weber ./. Nordlicht', parent, 'My project', /"\/" is not allowed in a project name/],
        ['a location that is no folder', 'Akte Weber', path.join(parent, 'missing'), 'Choose where to create the project', /^Workspace not created\. notFound/],
      ];
      for (const [what, name, location, field, message] of refusals) {
        await t.test(`after a refused create, the field it is about: ${what}`, async () => {
          const dialog = await fillCreate(page, name, location);
          await dialog.getByRole('button', { name: 'Create', exact: true }).click();
          await page.getByTestId('notice').getByText('Workspace not created').waitFor();
          const input = dialog.getByPlaceholder(field);
          const now = await settledFocus(page, (placeholder) => document.activeElement?.getAttribute('placeholder') === placeholder, field);
          assert.ok(await input.evaluate((el) => el === document.activeElement), `the focus is on ${JSON.stringify(now)}`);
          assert.equal(await input.getAttribute('aria-invalid'), 'true');
          const description = await input.evaluate((el) => document.getElementById(el.getAttribute('aria-describedby') ?? '')?.textContent ?? null);
          assert.match(description ?? '', message);
          // An edit of the field takes the mark away, with its message.
          await input.press('End');
          await input.pressSequentially('x');
          assert.equal(await input.getAttribute('aria-invalid'), null);
          assert.equal(await input.getAttribute('aria-describedby'), null);
          await page.keyboard.press('Escape');
          await dialog.waitFor({ state: 'detached' });
        });
      }

      await t.test('after a refused restore, the dialog\'s own control, the dialog still open', async () => {
        // The first recovery point is gone from the store, so the program refuses to restore to it.
        const listed = await command(server, 'workspace_list');
        const { managedPath, initialCheckpointId } = listed.resolved.workspaces.find((w) => w.workspaceId === 'ws1');
        await rm(path.join(path.dirname(managedPath), '.tavrins', 'versioning', 'checkpoints', initialCheckpointId), { recursive: true });
        await sidebar(page).getByRole('button', { name: 'Workspaces', exact: true }).click();
        await page.getByTestId('library').getByRole('button', { name: /Akte 1/ }).first().click();
        await page.getByRole('button', { name: 'Workspace actions' }).click();
        await page.getByRole('menuitem', { name: 'Restore…' }).click();
        const dialog = page.getByRole('dialog', { name: 'Restore workspace' });
        const restore = dialog.getByRole('button', { name: 'Restore workspace' });
        // By keyboard, so that the pressed button had the focus to lose.
        await restore.focus();
        await restore.press('Enter');
        await page.getByTestId('notice').getByText('Could not restore workspace').waitFor();
        const now = await settledFocus(page, () => document.querySelector('[role="dialog"]')?.contains(document.activeElement) === true);
        assert.ok(await dialog.evaluate((el) => el.contains(document.activeElement)), `the focus is on ${JSON.stringify(now)}`);
        assert.equal(now?.name, 'Restore workspace');
        await page.keyboard.press('Escape');
        await dialog.waitFor({ state: 'detached' });
      });

      await t.test('opening Settings from the rail, its heading', async () => {
        const heading = page.getByRole('heading', { level: 1, name: 'Settings' });
        const ways = [
          ['the navigation\'s Settings', () => sidebar(page).getByRole('button', { name: 'Settings', exact: true }).click()],
          ['the footer\'s gear', () => sidebar(page).getByRole('button', { name: 'Open settings' }).click()],
          ['a project\'s gear', () => sidebar(page).getByRole('button', { name: 'Workspace settings for Akte 1' }).click()],
          ['the account menu', async () => {
            await sidebar(page).locator('.account-button').click();
            await page.getByRole('menuitem', { name: 'Settings' }).click();
          }],
          ['Harnesses', () => sidebar(page).getByRole('button', { name: 'Harnesses', exact: true }).click()],
        ];
        for (const [way, open] of ways) {
          await open();
          await heading.waitFor();
          const now = await settledFocus(page, () => document.activeElement?.tagName === 'H1');
          assert.ok(await heading.evaluate((el) => el === document.activeElement), `from ${way} the focus is on ${JSON.stringify(now)}`);
          await page.getByRole('button', { name: '← Back' }).click();
          await heading.waitFor({ state: 'detached' });
        }
      });
    });
  });
});
