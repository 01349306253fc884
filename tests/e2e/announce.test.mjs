import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { box, orFail, quickStart, withPage } from './browser.mjs';
import { startServer } from './server.mjs';

process.env.TAVRINS_HARNESS_LIVE = '0';

/**
 * Holds back the page's listings of runs until `release()`. The program
 * moves a run on only when it is listed, so while they are held the run
 * stays active: the test sees it running for as long as it needs, however
 * slow the machine.
 */
async function holdRunListings(page) {
  let release;
  const held = new Promise((resolve) => {
    release = resolve;
  });
  await page.route('**/__bridge/invoke', async (route) => {
    if (route.request().postDataJSON()?.cmd === 'harness_list_runs') await held;
    await route.continue().catch(() => undefined);
  });
  return async () => {
    release();
    await page.unroute('**/__bridge/invoke');
  };
}

const said = (page) => page.getByTestId('live-region').textContent().then((text) => text.trim());

/** Waits until the live region says `expected`; where it never does, the test fails with what it says instead. */
const saysSoon = (page, expected, what) =>
  orFail(
    page.waitForFunction((text) => document.querySelector('[data-testid="live-region"]')?.textContent?.includes(text), expected),
    async () => `${what}: the live region says ${JSON.stringify(await said(page))}`,
  );

// What a screen reader is told: one polite live region, there from the
// page's load, says when a run starts and ends and reads each notice; a
// refusal stays an alert of its own. And a run stops by keyboard.
describe('announcements and stopping a run', { timeout: 200_000 }, () => {
  let server;

  before(async () => {
    server = await startServer();
  });

  after(async () => {
    await server?.stop();
  });

  it('tells what happens, and Escape stops a run', { timeout: 180_000 }, async (t) => {
    const parent = path.join(server.home, 'home', 'projects');
    await mkdir(parent, { recursive: true });

    await withPage(async (page) => {
      await page.goto(server.url);
      const region = page.getByTestId('live-region');

      await t.test('the live region stands from the load, empty, and is the only polite one', async () => {
        await region.waitFor({ state: 'attached' });
        assert.equal(await region.getAttribute('role'), 'status');
        assert.equal(await said(page), '');
        await page.getByTestId('library').getByText('Create your first project').waitFor();
        assert.equal(await page.locator('[role="status"], [aria-live="polite"]').count(), 1);
      });

      await t.test('a notice is read there, and the notice box is no second live region', async () => {
        await quickStart(page, parent, 'Akte Lindqvist');
        await saysSoon(page, 'Workspace created. Starter files are ready and your work stays on this device.', 'after a quick start');
        assert.equal(await page.getByTestId('notice').getAttribute('role'), null);
        assert.equal(await page.locator('[role="status"], [aria-live="polite"]').count(), 1);
      });

      const composer = page.getByLabel('Run instruction');
      await t.test('a run\'s start and its end are said', async () => {
        const release = await holdRunListings(page);
        await composer.fill('Add the missing guard clause');
        await composer.press('Enter');
        await saysSoon(page, 'Run started: Add the missing guard clause', 'once the run has started');
        await release();
        await saysSoon(page, 'Run finished: Add the missing guard clause', 'once the run has ended');
      });

      await t.test('Stop stands beside Send while a run is active, and Escape in the composer stops it', async () => {
        const stop = page.getByTestId('composer').getByRole('button', { name: 'Stop run' });
        const send = page.getByTestId('composer').getByRole('button', { name: 'Send message' });
        assert.equal(await stop.count(), 0, 'Stop shows without an active run');
        const release = await holdRunListings(page);
        try {
          await composer.fill('Draft the reply to the court');
          await composer.press('Enter');
          await stop.waitFor();
          // Next to Send, on its row: the Tab after Stop is Send.
          const [s, b] = [await box(stop), await box(send)];
          assert.ok(Math.abs(s.y + s.height / 2 - (b.y + b.height / 2)) < 4 && b.x > s.x && b.x - (s.x + s.width) < 24, `Stop at ${JSON.stringify(s)}, Send at ${JSON.stringify(b)}`);
          assert.ok(await stop.evaluate((el, sendEl) => el.nextElementSibling === sendEl, await send.elementHandle()));

          assert.ok(await composer.evaluate((el) => el === document.activeElement), 'the composer lost the focus on Enter');
          await composer.press('Escape');
          // Stopped, or found already finished: a replay may be done by then.
          await page.getByTestId('notice').getByText(/^(Run stopped|Run already finished)$/).waitFor();
          await stop.waitFor({ state: 'detached' });
          // The stop's notice is read, naming the run by its title (a replay may be done by then).
          await saysSoon(page, '"Draft the reply to the court"', 'after Escape');
          assert.ok(await composer.evaluate((el) => el === document.activeElement), 'the composer lost the focus on Escape');
        } finally {
          await release();
        }
      });

      await t.test('a refusal is read once, by the field the focus goes back to', async () => {
        const before = await said(page);
        await page.getByRole('complementary', { name: 'Sidebar' }).getByRole('button', { name: 'Workspaces', exact: true }).click();
        await page.getByRole('button', { name: 'New project' }).click();
        const dialog = page.getByRole('dialog', { name: 'Create project' });
        await dialog.getByPlaceholder('My project').fill('Akte ./. Nordlicht');
        await dialog.getByPlaceholder('Choose where to create the project').fill(parent);
        await dialog.getByRole('button', { name: 'Create', exact: true }).click();
        await saysSoon(page, 'Review step ready. Folder handling was checked locally. Choose Create again to finish.', 'the review step, behind a dialog');
        await dialog.getByRole('button', { name: 'Create', exact: true }).click();
        await page.getByTestId('notice').getByText('Workspace not created').waitFor();
        const name = dialog.getByPlaceholder('My project');
        await page.waitForFunction(() => document.activeElement?.getAttribute('placeholder') === 'My project');
        assert.match(await name.evaluate((el) => document.getElementById(el.getAttribute('aria-describedby')).textContent), /^Workspace not created\. /);
        assert.notEqual(before, await said(page));
        assert.ok(!(await said(page)).includes('Workspace not created'), 'the refusal was put into the live region as well');
        assert.equal((await page.getByTestId('live-alert').textContent()).trim(), '', 'the refusal was an alert as well');
        await page.keyboard.press('Escape');
      });
    });
  });
});
