import assert from 'node:assert/strict';
import { mkdir, readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { screenshot, withPage } from './browser.mjs';
import { repoRoot, startServer } from './server.mjs';

process.env.TAVRINS_HARNESS_LIVE = '0';

const NAME = 'Akte Lindqvist';

// axe-core comes with the page's packages in ui/ and runs inside the page.
const axeSource = await readFile(createRequire(path.join(repoRoot, 'ui/package.json')).resolve('axe-core/axe.min.js'), 'utf8');

// The rules the audit runs: WCAG 2.0 to 2.2 at levels A and AA (2.2's target
// size among them, which axe leaves out unless asked) and axe's best practices.
const TAGS = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa', 'best-practice'];

// What the audit may not find at all: anything serious or critical, and these
// moderate faults, which cost a screen-reader user the page's outline.
const BLOCKING_IMPACTS = new Set(['serious', 'critical']);
const BLOCKING_RULES = new Set(['page-has-heading-one', 'landmark-unique', 'heading-order']);

/** The audit's blocking findings on the page as it stands, one line per rule with its first nodes. */
async function audit(page) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.addScriptTag({ content: axeSource });
  const { violations } = await page.evaluate((tags) => window.axe.run(document, { runOnly: { type: 'tag', values: tags }, resultTypes: ['violations'] }), TAGS);
  return violations
    .filter((v) => BLOCKING_IMPACTS.has(v.impact) || BLOCKING_RULES.has(v.id))
    .map((v) => `${v.id} (${v.impact}): ${v.nodes.slice(0, 3).map((n) => n.target.join(' ')).join(' | ')}`);
}

/** The element that has the focus, by its accessible name or its text; null for the page's body. */
const focused = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    if (el === null || el === document.body) return null;
    return el.getAttribute('aria-label') || el.textContent.trim();
  });

const views = (page) => page.getByRole('tablist', { name: 'Workspace views' });
const inspectorTabs = (page) => page.getByRole('tablist', { name: 'Inspector tabs' });
const sidebar = (page) => page.getByRole('complementary', { name: 'Sidebar' });

async function dismissNotice(page) {
  const dismiss = page.getByTestId('notice').getByRole('button', { name: 'Dismiss notice' });
  if (await dismiss.isVisible()) await dismiss.click();
}

// The page at 1366x768 through a first hour's states, each audited by
// axe-core in the Debian chromium; and the keyboard where the focus used to
// get lost: after the create dialog, after a workspace opens, in the
// Workspace actions menu and in the view tabs.
describe('accessibility audit', { timeout: 300_000 }, () => {
  let server;

  before(async () => {
    server = await startServer();
  });

  after(async () => {
    await server?.stop();
  });

  it('finds no blocking fault in any state, and the focus is never lost', { timeout: 280_000 }, async (t) => {
    const parent = path.join(server.home, 'home', 'projects');
    await mkdir(parent, { recursive: true });

    await withPage(async (page) => {
      await page.setViewportSize({ width: 1366, height: 768 });
      const thrown = [];
      page.on('pageerror', (error) => thrown.push(error.message));
      await page.goto(server.url);
      await page.getByTestId('library').getByText('Create your first project').waitFor();
      const notice = page.getByTestId('notice');

      await t.test('the library', async () => {
        assert.deepEqual(await audit(page), []);
      });

      await t.test('the create dialog, with the page behind it inert and its notice above it', async () => {
        await page.getByRole('button', { name: 'New project' }).click();
        const dialog = page.getByRole('dialog', { name: 'Create project' });
        await dialog.getByPlaceholder('My project').fill(NAME);
        await dialog.getByPlaceholder('Choose where to create the project').fill(parent);
        await dialog.getByRole('button', { name: 'Create', exact: true }).click();
        await notice.getByText('Review step ready').waitFor();
        assert.deepEqual(await audit(page), []);
        // Nothing behind the dialog takes the focus, not even by script; the notice above it stays usable.
        const behind = await page.evaluate(() => {
          const railButton = document.querySelector('.rail button');
          railButton?.focus();
          return { inert: document.querySelector('.frame-content')?.inert, took: document.activeElement === railButton };
        });
        assert.deepEqual(behind, { inert: true, took: false });
        await screenshot(page, 'audit-create-dialog.png');
      });

      await t.test('after the create dialog closes, the new workspace\'s row has the focus', async () => {
        const dialog = page.getByRole('dialog', { name: 'Create project' });
        await dialog.getByRole('button', { name: 'Create', exact: true }).click();
        await notice.getByText('Workspace created').waitFor();
        await dialog.waitFor({ state: 'detached' });
        assert.equal(await focused(page), NAME);
        assert.ok(await sidebar(page).locator('.project.selected .project-name').evaluate((el) => el === document.activeElement));
        assert.equal(await page.evaluate(() => document.querySelector('.frame-content')?.inert), false);
      });

      await t.test('after a workspace opens, the workbench\'s heading has the focus', async () => {
        await sidebar(page).getByRole('button', { name: 'Workspaces', exact: true }).click();
        await page.getByTestId('library').getByRole('button', { name: new RegExp(NAME) }).first().press('Enter');
        const heading = page.getByRole('heading', { level: 1, name: new RegExp(`^${NAME} ›`) });
        await heading.waitFor();
        assert.ok(await heading.evaluate((el) => el === document.activeElement), `the focus is on ${await focused(page)}`);
      });

      const tree = page.getByTestId('file-tree');
      await t.test('the workbench with its file tree unfolded', async () => {
        await tree.getByRole('treeitem', { name: '.tavrin' }).click();
        await tree.getByRole('treeitem', { name: 'tavrins' }).waitFor();
        assert.equal(await tree.getByRole('treeitem', { name: 'tavrins' }).getAttribute('aria-level'), '2');
        assert.deepEqual(await audit(page), []);
      });

      await t.test('the view tabs move with the arrow keys, Home and End', async () => {
        const overview = views(page).getByRole('tab', { name: 'Overview' });
        await overview.focus();
        const steps = [
          ['ArrowRight', 'Vault'],
          ['ArrowRight', 'Review'],
          ['ArrowLeft', 'Vault'],
          ['End', 'Table'],
          ['ArrowRight', 'Overview'],
          ['ArrowLeft', 'Table'],
          ['Home', 'Overview'],
        ];
        for (const [key, name] of steps) {
          await page.keyboard.press(key);
          assert.equal(await focused(page), name, `after ${key}`);
          assert.equal(await views(page).getByRole('tab', { name }).getAttribute('aria-selected'), 'true', `${name} is chosen after ${key}`);
        }
        // One Tab stop for the list: the chosen tab.
        const stops = await views(page).getByRole('tab').evaluateAll((tabs) => tabs.map((el) => el.tabIndex));
        assert.deepEqual(stops, [0, -1, -1, -1, -1, -1, -1, -1]);
      });

      await t.test('Workspace actions opens on its first item, and Enter on a shut one does nothing', async () => {
        await dismissNotice(page);
        // The keyboard opens the menu; the pointer is moved off the file tree it last
        // clicked, where the open menu would lie over the pointed row's reveal button.
        await page.mouse.move(0, 0);
        const button = page.getByRole('button', { name: 'Workspace actions' });
        await button.focus();
        await page.keyboard.press('Enter');
        const menu = page.getByRole('menu', { name: 'Workspace actions' });
        await menu.waitFor();
        assert.equal(await focused(page), 'Continue');
        assert.equal(await menu.getByRole('menuitem', { name: 'Continue' }).getAttribute('aria-disabled'), 'true');
        assert.deepEqual(await audit(page), []);
        await page.keyboard.press('Enter');
        await page.keyboard.press('Enter');
        assert.ok(await menu.isVisible(), 'Enter on "Continue" closed the menu');
        assert.equal(await focused(page), 'Continue');
        await page.keyboard.press('ArrowDown');
        assert.equal(await focused(page), 'Finish');
        await page.keyboard.press('Enter');
        assert.equal(await focused(page), 'Finish');
        assert.deepEqual(await notice.allTextContents(), [], 'a shut item acted');
        assert.equal(await page.getByRole('dialog').count(), 0);
        await page.keyboard.press('Escape');
        await menu.waitFor({ state: 'detached' });
        assert.equal(await focused(page), 'Workspace actions');
      });

      await t.test('the Model menu', async () => {
        await page.getByRole('button', { name: /· Model$/ }).click();
        const menu = page.getByRole('menu', { name: 'Models' });
        await menu.waitFor();
        assert.match(await focused(page), /^Sonnet 5 1M/);
        assert.deepEqual(await audit(page), []);
        // A row's star is its aside, reached by the side arrows; Down goes on from the row.
        const steps = [
          ['ArrowRight', /^Favourite Sonnet 5 1M$/],
          ['ArrowLeft', /^Sonnet 5 1M/],
          ['ArrowRight', /^Favourite Sonnet 5 1M$/],
          ['ArrowDown', /^Fable 5/],
          ['End', /^Harnesses →$/],
          ['ArrowUp', /^GPT-5\.4/],
        ];
        for (const [key, name] of steps) {
          await page.keyboard.press(key);
          assert.match(await focused(page), name, `after ${key}`);
        }
        // A model the harness cannot run keeps the focus, and Enter on it chooses nothing.
        await page.keyboard.press('Enter');
        assert.ok(await menu.isVisible(), 'Enter on a shut model closed the menu');
        assert.equal(await page.getByRole('button', { name: /· Model$/ }).getAttribute('aria-label'), 'Fable 5 · Model');
        await page.keyboard.press('Escape');
        await menu.waitFor({ state: 'detached' });
      });

      await t.test('each workbench tab', async () => {
        for (const name of ['Overview', 'Vault', 'Review', 'Tasks', 'Timeline', 'Context', 'Team', 'Table']) {
          await views(page).getByRole('tab', { name }).click();
          if (name === 'Table') await page.getByTestId('table-tab').getByText('critical cells confirmed').waitFor();
          if (name === 'Team') await page.getByTestId('team-tab').getByTestId('pairing-device').first().waitFor();
          assert.deepEqual(await audit(page), [], `in the ${name} tab`);
        }
      });

      await t.test('the Table tab\'s source reader', async () => {
        await page.getByTestId('table-tab').locator('.grid-cell').first().click();
        const reader = page.getByRole('dialog', { name: 'Source reader' });
        await reader.waitFor();
        assert.equal(await page.evaluate(() => document.querySelector('.frame-content')?.inert), true);
        assert.deepEqual(await audit(page), []);
        await page.keyboard.press('Escape');
        await reader.waitFor({ state: 'detached' });
      });

      await t.test('the Team tab\'s pairing with an invitation', async () => {
        await views(page).getByRole('tab', { name: 'Team' }).click();
        const team = page.getByTestId('team-tab');
        await team.getByRole('button', { name: 'Create invitation' }).click();
        await notice.getByText('Pairing invitation ready').waitFor();
        assert.deepEqual(await audit(page), []);
        await screenshot(page, 'audit-team-pairing.png');
      });

      await t.test('the inspector\'s tabs', async () => {
        for (const name of [/^All files/, /^Changes/, /^Checks/, /^Review/]) {
          await inspectorTabs(page).getByRole('tab', { name }).click();
          assert.deepEqual(await audit(page), [], `in the inspector's ${name}`);
        }
        await inspectorTabs(page).getByRole('tab', { name: 'All files' }).click();
      });

      await t.test('Customize with an entry open, and a staged packet with its diff', async () => {
        await sidebar(page).getByRole('button', { name: 'Customize' }).click();
        const view = page.getByTestId('customize');
        await view.getByText('From local catalog projection').waitFor();
        await view.getByRole('navigation', { name: 'Sections' }).getByRole('button', { name: /^Tavrins/ }).click();
        await view.getByRole('button', { name: /Transcript to user stories/ }).click();
        await view.getByTestId('customize-detail').getByText('Tavrins run as version-pinned workflows and stage Review packets before any Apply.').waitFor();
        assert.deepEqual(await audit(page), [], 'in Customize');

        await view.getByRole('button', { name: 'Run', exact: true }).click();
        await notice.getByText('Review packet ready').waitFor();
        const packet = page.getByTestId('review-tab').getByTestId('packet').filter({ hasText: 'packet-f03' });
        await packet.waitFor();
        // The stories' long lines scroll sideways; the keyboard reaches them.
        const wide = packet.locator('.hunk pre').first();
        assert.ok(await wide.evaluate((el) => el.scrollWidth > el.clientWidth && el.tabIndex === 0), 'the wide diff is no Tab stop');
        assert.deepEqual(await audit(page), [], 'in the Review tab');
        await screenshot(page, 'audit-review-packet.png');

        await inspectorTabs(page).getByRole('tab', { name: /^Changes/ }).click();
        await page.getByTestId('changes-view').getByRole('heading', { name: 'Changes' }).waitFor();
        assert.deepEqual(await audit(page), [], 'in the changes view');
        await inspectorTabs(page).getByRole('tab', { name: 'All files' }).click();
      });

      await t.test('the Restore dialog', async () => {
        await page.getByRole('button', { name: 'Workspace actions' }).click();
        await page.getByRole('menuitem', { name: 'Restore…' }).click();
        const dialog = page.getByRole('dialog', { name: 'Restore workspace' });
        await dialog.waitFor();
        assert.deepEqual(await audit(page), []);
        await page.keyboard.press('Escape');
        await dialog.waitFor({ state: 'detached' });
        assert.equal(await focused(page), 'Workspace actions');
      });

      await t.test('each Settings section', async () => {
        await sidebar(page).getByRole('button', { name: 'Settings', exact: true }).first().click();
        await page.getByRole('switch', { name: 'Developer Mode' }).check();
        const sections = page.getByRole('navigation', { name: 'Settings sections' });
        for (const name of ['General', 'Models', 'Harnesses', 'Privacy', 'Connectors & Tools', 'Policies', 'Developer Mode']) {
          await sections.getByRole('button', { name }).click();
          await page.getByRole('region', { name, exact: true }).waitFor();
          assert.deepEqual(await audit(page), [], `in Settings › ${name}`);
        }
        await page.getByRole('button', { name: '← Back' }).click();
        // Developer Mode's terminal stands in the inspector.
        await page.getByTestId('terminal').waitFor();
        assert.deepEqual(await audit(page), [], 'in the workbench with the terminal');
      });

      assert.deepEqual(thrown, [], 'the page threw');
    });
  });
});
