import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { createMatter, screenshot, withPage } from './browser.mjs';
import { startServer } from './server.mjs';

process.env.TAVRINS_HARNESS_LIVE = '0';

// The built-in tavrin writes its stories here; an earlier version of the file
// in the matter gives its packet a removed and an added side.
const STORIES = 'tavrin-runs/idrena/user-stories.json';

// What a contrast theme leaves as the page drew it: the shape of edges and
// lines and the weight of text, never their colours.
const KEPT = [
  'borderTopStyle',
  'borderRightStyle',
  'borderBottomStyle',
  'borderLeftStyle',
  'borderTopWidth',
  'borderRightWidth',
  'borderBottomWidth',
  'borderLeftWidth',
  'outlineStyle',
  'outlineWidth',
  'textDecorationLine',
  'fontWeight',
  'fontStyle',
];

/** The properties of KEPT in which the two elements differ, each with both values. */
async function keptDifferences(a, b) {
  const read = (locator) => locator.evaluate((el, kept) => Object.fromEntries(kept.map((p) => [p, getComputedStyle(el)[p]])), KEPT);
  const [x, y] = [await read(a), await read(b)];
  return KEPT.filter((p) => x[p] !== y[p]).map((p) => `${p}: ${x[p]} / ${y[p]}`);
}

// Under forced colours, as a desktop's contrast theme sets them, the page's
// shades give way to the theme's few colours: what is chosen, and which side
// of a diff is which, must still show by something the theme keeps.
describe('the page in forced colours', { timeout: 180_000 }, () => {
  let server;

  before(async () => {
    server = await startServer();
  });

  after(async () => {
    await server?.stop();
  });

  it('tells the chosen place and the sides of a diff apart without colour', { timeout: 150_000 }, async (t) => {
    await createMatter(server, 'Akte Farbe', { [STORIES]: '{\n  "stories": []\n}\n' });

    await withPage(async (page) => {
      await page.setViewportSize({ width: 1366, height: 768 });
      await page.emulateMedia({ forcedColors: 'active' });
      await page.goto(server.url);
      assert.ok(await page.evaluate(() => matchMedia('(forced-colors: active)').matches), 'forced colours are not in force');
      await page.getByTestId('library').getByRole('button', { name: /Akte Farbe/ }).first().click();
      await page.getByTestId('workbench').waitFor();
      const sidebar = page.getByRole('complementary', { name: 'Sidebar' });

      await t.test('the chosen tab of each tab list, and the current place in the rail', async () => {
        for (const list of ['Workspace views', 'Inspector tabs']) {
          const tabs = page.getByRole('tablist', { name: list });
          const chosen = tabs.locator('[role="tab"][aria-selected="true"]');
          const other = tabs.locator('[role="tab"][aria-selected="false"]').first();
          assert.notDeepEqual(await keptDifferences(chosen, other), [], `the chosen tab of ${list} looks like the others`);
        }
        const current = sidebar.locator('.rail-nav [aria-current="page"]');
        assert.equal(await current.textContent(), 'Threads');
        const other = sidebar.locator('.rail-nav').getByRole('button', { name: 'Workspaces' });
        assert.notDeepEqual(await keptDifferences(current, other), [], 'the current place in the rail looks like the others');
        await screenshot(page, 'forced-colours-workbench.png');
      });

      await t.test("the current Settings section", async () => {
        await sidebar.getByRole('button', { name: 'Settings', exact: true }).first().click();
        const sections = page.getByRole('navigation', { name: 'Settings sections' });
        const current = sections.locator('[aria-current="page"]');
        assert.equal(await current.textContent(), 'General');
        assert.notDeepEqual(await keptDifferences(current, sections.getByRole('button', { name: 'Models' })), []);
        await page.getByRole('button', { name: '← Back' }).click();
      });

      await t.test('the removed and the added text of a diff, in forced colours and in the page\'s own', async () => {
        await sidebar.getByRole('button', { name: 'Customize' }).click();
        await page.getByRole('navigation', { name: 'Sections' }).getByRole('button', { name: /^Tavrins/ }).click();
        await page.getByRole('button', { name: 'Run', exact: true }).click();
        await page.getByTestId('notice').getByText('Review packet ready').waitFor();
        const hunk = page.getByTestId('review-tab').getByTestId('packet').filter({ hasText: 'packet-f03' }).locator('.hunk').first();
        const removed = hunk.locator('pre.del');
        const added = hunk.locator('pre.add');
        // Only the line that changed is removed: the braces around it were kept.
        assert.equal(await removed.textContent(), '  "stories": []');
        for (const forcedColors of ['active', 'none']) {
          await page.emulateMedia({ forcedColors });
          assert.notDeepEqual(await keptDifferences(removed, added), [], `the sides look alike with forced colours ${forcedColors}`);
          // Each side is named in words just above it.
          const labels = await Promise.all([removed, added].map((side) => side.evaluate((el) => el.previousElementSibling?.textContent ?? '')));
          assert.deepEqual(labels, ['− Removed', '+ Added']);
          await screenshot(page, `forced-colours-${forcedColors}-review.png`);
        }
      });
    });
  });
});
