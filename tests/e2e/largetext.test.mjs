import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { assertFrameFits, box, coveredControls, createMatter, screenshot, withPage } from './browser.mjs';
import { startServer } from './server.mjs';

process.env.TAVRINS_HARNESS_LIVE = '0';

const NAME = 'Akte 1';
const TABS = ['Overview', 'Vault', 'Review', 'Tasks', 'Timeline', 'Context', 'Team', 'Table'];

/** How far the centre scrolls sideways: its content's width beyond its own. */
const sideways = (page) => page.locator('.centre').evaluate((el) => el.scrollWidth - el.clientWidth);

// A laptop's 1366x768 with the browser's minimum font size at 24 px, as a
// reader who needs large text sets it: every text the page sets smaller
// grows, and nothing is pushed out of its row, hidden or set sideways.
describe('the page with a 24 px minimum font size', { timeout: 180_000 }, () => {
  let server;

  before(async () => {
    server = await startServer();
  });

  after(async () => {
    await server?.stop();
  });

  it('keeps every part in its place', { timeout: 150_000 }, async (t) => {
    await createMatter(server, NAME);

    await withPage(
      async (page) => {
        await page.setViewportSize({ width: 1366, height: 768 });
        const thrown = [];
        page.on('pageerror', (error) => thrown.push(error.message));
        await page.goto(server.url);
        await page.getByTestId('library').getByRole('button', { name: new RegExp(NAME) }).first().click();
        await page.getByTestId('workbench').waitFor();
        // The setting is in force: the rail's 12 px heading is set at 24 px.
        assert.equal(await page.locator('.rail-section-head').evaluate((el) => getComputedStyle(el).fontSize), '24px');
        const sidebar = page.getByRole('complementary', { name: 'Sidebar' });

        await t.test('the sidebar shows the project whole, clear of its footer', async () => {
          assert.deepEqual(await coveredControls(page, '.rail'), []);
          // The project's row and the note under it, as the rail is scrolled to them.
          const project = sidebar.locator('.project.selected');
          assert.equal(await project.locator('.project-name').textContent(), NAME);
          await project.scrollIntoViewIfNeeded();
          const [shown, list, foot] = [await box(project), await box(sidebar.locator('.rail-project-list')), await box(sidebar.locator('.rail-foot'))];
          const bottom = shown.y + shown.height;
          assert.ok(bottom <= list.y + list.height + 0.5 && bottom <= foot.y + 0.5, `"${NAME}" reaches under the footer: ends at ${bottom}, its list at ${list.y + list.height}, the footer at ${foot.y}`);
        });

        await t.test('the sidebar scrolls only up and down, its runtime pill whole', async () => {
          for (const route of ['Workspaces', 'Threads']) {
            await sidebar.getByRole('button', { name: route, exact: true }).click();
            const rail = await sidebar.evaluate((el) => ({ content: el.scrollWidth, shown: el.clientWidth }));
            assert.ok(rail.content <= rail.shown, `on ${route} the sidebar is ${rail.content} px wide in ${rail.shown} px`);
            const pill = sidebar.locator('.rail-foot .pill');
            await pill.scrollIntoViewIfNeeded();
            const [shown, whole] = [await box(pill), await box(sidebar)];
            assert.ok(shown.x >= whole.x && shown.x + shown.width <= whole.x + whole.width + 0.5, `on ${route} the pill stands outside the sidebar`);
            assert.ok(await pill.evaluate((el) => el.scrollWidth <= el.clientWidth), `on ${route} the pill cuts its text`);
          }
        });

        await t.test('the create dialog keeps "Browse…" inside its button', async () => {
          await sidebar.getByRole('button', { name: 'Workspaces', exact: true }).click();
          await page.getByRole('button', { name: 'New project' }).click();
          const dialog = page.getByRole('dialog', { name: 'Create project' });
          const browse = dialog.getByRole('button', { name: 'Browse…' });
          const fits = await browse.evaluate((el) => ({ content: el.scrollWidth, shown: el.clientWidth }));
          assert.ok(fits.content <= fits.shown, `"Browse…" takes ${fits.content} px in its ${fits.shown} px button`);
          assert.deepEqual(await coveredControls(page, '[role="dialog"]'), []);
          await screenshot(page, 'largetext-create.png');
          await page.keyboard.press('Escape');
          await dialog.waitFor({ state: 'detached' });
          await page.getByTestId('library').getByRole('button', { name: new RegExp(NAME) }).first().click();
          await page.getByTestId('workbench').waitFor();
        });

        await t.test("the inspector's tabs stand in their row, Review included", async () => {
          const tabs = page.getByRole('tablist', { name: 'Inspector tabs' });
          const row = await box(tabs);
          for (const tab of await tabs.getByRole('tab').all()) {
            const b = await box(tab);
            assert.ok(b.x >= row.x - 0.5 && b.x + b.width <= row.x + row.width + 0.5, `"${await tab.textContent()}" stands outside its row`);
          }
          assert.deepEqual(await coveredControls(page, '[data-testid="inspector"]'), []);
        });

        await t.test('no workbench tab scrolls sideways', async () => {
          const views = page.getByRole('tablist', { name: 'Workspace views' });
          for (const name of TABS) {
            await views.getByRole('tab', { name }).click();
            if (name === 'Table') await page.getByTestId('table-tab').getByText('critical cells confirmed').waitFor();
            assert.equal(await sideways(page), 0, `the ${name} tab scrolls sideways`);
            await assertFrameFits(page, `the ${name} tab`);
            if (name === 'Context') await screenshot(page, 'largetext-context.png');
          }
        });

        assert.deepEqual(thrown, [], 'the page threw');
      },
      { minimumFontSize: 24 },
    );
  });
});
