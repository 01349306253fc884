import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { describe, it } from 'node:test';
import { SIZES, assertFrameFits, box, command, coveredControls, overlap, packetButton, quickStart, screenshot, settled, waitUntil, withPage } from './browser.mjs';
import { readFocusMarks, weakFocusMarks } from './contrast.mjs';
import { serverWithUpdate } from './updates.mjs';

process.env.TAVRINS_HARNESS_LIVE = '0';

const NAME = 'Akte Weber';
const TASK = 'Add the missing guard clause';

/** The element that has the focus, by its accessible name. */
const focused = (page) => page.evaluate(() => {
  const el = document.activeElement;
  if (el === null || el === document.body) return null;
  return el.getAttribute('aria-label') || el.getAttribute('placeholder') || el.labels?.[0]?.textContent.trim() || el.textContent.trim();
});

/** Whether `inner` lies wholly inside `outer`, give or take half a pixel. */
const inside = (inner, outer) =>
  inner.x >= outer.x - 0.5 && inner.y >= outer.y - 0.5 && inner.x + inner.width <= outer.x + outer.width + 0.5 && inner.y + inner.height <= outer.y + outer.height + 0.5;

async function runsOf(server) {
  return (await command(server, 'harness_list_runs', { req: { workspaceId: null } })).resolved.runs;
}

// With an update offered and a notice raised, every control of the views
// stays where a pointer reaches it; dialogs hold the focus and hand it back;
// what the user just asked for is in view; and key hints name Linux's keys.
describe('the page at work', { timeout: 600_000 }, () => {
  const app = serverWithUpdate();

  it('keeps the controls in reach and the work in view', { timeout: 540_000 }, async (t) => {
    const parent = path.join(app.server.home, 'home', 'projects');
    await mkdir(parent, { recursive: true });

    await withPage(async (page) => {
      await page.setViewportSize(SIZES[0]);
      await page.goto(app.server.url);
      await page.getByTestId('library').getByText('Create your first project').waitFor();
      const notice = page.getByTestId('notice');
      const dialog = page.getByRole('dialog', { name: 'Create project' });
      const create = dialog.getByRole('button', { name: 'Create', exact: true });

      await t.test('the create dialog takes the focus, holds it, gives it back and is never moved by a notice', async () => {
        const opener = page.getByRole('button', { name: 'New project' });
        await opener.click();
        assert.equal(await focused(page), 'My project');
        await page.keyboard.press('Escape');
        await dialog.waitFor({ state: 'detached' });
        assert.equal(await focused(page), 'New project');

        await opener.click();
        await dialog.getByPlaceholder('My project').fill('Akte Weber ./. Nordlicht');
        await dialog.getByPlaceholder('Choose where to create the project').fill(parent);
        await create.focus();
        await page.keyboard.press('Tab');
        assert.equal(await focused(page), 'Close', 'Tab from the last control reaches the first');
        await page.keyboard.press('Shift+Tab');
        assert.equal(await focused(page), 'Create', 'Shift+Tab from the first control reaches the last');

        const before = await box(dialog);
        await create.click();
        await notice.getByText('Review step ready').waitFor();
        assert.deepEqual(await box(dialog), before, 'the notice moved the dialog');
        assert.ok(!overlap(await box(notice), before), 'the notice lies over the dialog');

        // The program refuses the name; the notice says which character.
        await create.click();
        await notice.getByText('Workspace not created').waitFor();
        assert.equal(await notice.locator('p').textContent(), 'forbidden: "/" is not allowed in a project name');
        await screenshot(page, 'reach-refused-name.png');
        await page.keyboard.press('Escape');
        await dialog.waitFor({ state: 'detached' });
      });

      await quickStart(page, parent, NAME);
      const tabs = page.locator('.session-tabs');
      const tree = page.getByTestId('file-tree');

      await t.test('a run sent from a file tab brings its session into the tab row', async () => {
        await tree.getByRole('treeitem', { name: '.tavrin' }).click();
        await tree.getByRole('treeitem', { name: 'tavrins' }).click();
        for (const file of ['get-started.md', 'settings.toml', 'README.md']) {
          await tree.getByRole('treeitem', { name: file }).click();
          await tabs.getByRole('tab', { name: file }).waitFor();
        }
        assert.ok(await tabs.evaluate((el) => el.scrollWidth > el.clientWidth), 'the tab row scrolls sideways');
        await page.getByLabel('Run instruction').fill(TASK);
        await page.getByRole('button', { name: 'Send message' }).click();
        const session = tabs.getByRole('tab', { name: TASK });
        await session.waitFor();
        await waitUntil('the run has ended', async () => (await runsOf(app.server)).every((r) => !r.active));
        assert.ok(inside(await box(session), await box(tabs)), 'the new session is scrolled out of the tab row');
        // A submit makes the run's thread the active session and leaves the centre on the file.
        await page.getByTestId('file-preview').waitFor();
      });

      await t.test('a session of 40 turns opens at its newest turn, and follows a new one', async () => {
        const [first] = await runsOf(app.server);
        for (let i = 2; i <= 20; i += 1) {
          const run = await command(app.server, 'harness_start_run', {
            req: {
              workspaceId: first.workspaceId,
              harnessId: 'claude-code',
              modelId: first.modelId,
              runMode: first.runMode,
              effort: first.effort,
              ultracodeEnabled: false,
              promptRef: `Step ${i} of the review`,
              threadId: first.threadId,
            },
          });
          assert.ok(run.resolved, JSON.stringify(run));
          await waitUntil(`run ${i} has ended`, async () => (await runsOf(app.server)).every((r) => !r.active));
        }
        await page.getByRole('complementary', { name: 'Sidebar' }).getByRole('button', { name: 'Workspaces' }).click();
        await page.getByTestId('library').getByRole('button', { name: new RegExp(NAME) }).click();
        await tabs.getByRole('tab', { name: TASK }).click();
        await page.getByTestId('user-turn').getByText('Step 20 of the review').waitFor();
        assert.equal(await page.getByTestId('assistant-turn').count(), 20);
        const lastInView = async () => {
          const last = await box(page.getByTestId('assistant-turn').last().getByRole('button', { name: 'Copy message' }));
          return inside(last, await box(page.locator('.transcript'))) && inside(last, await box(page.locator('.centre')));
        };
        assert.ok(await lastInView(), 'the newest turn is out of view');
        await page.getByLabel('Run instruction').fill('One more look');
        await page.getByRole('button', { name: 'Send message' }).click();
        await page.getByTestId('user-turn').getByText('One more look').waitFor();
        await waitUntil('the new turn has its reply', async () => (await page.getByTestId('assistant-turn').count()) === 21);
        await waitUntil('the new turn is in view', lastInView);
        await screenshot(page, 'reach-newest-turn-960x640.png');
      });

      await t.test('the run roster says a run summary once', async () => {
        await page.getByRole('tablist', { name: 'Inspector tabs' }).getByRole('tab', { name: 'Review' }).click();
        const run = page.getByTestId('run-roster').locator('li.roster-run').first();
        assert.equal(await run.getByText('Added the missing guard clause.', { exact: true }).count(), 1);
      });

      const views = page.getByRole('tablist', { name: 'Workspace views' });
      await t.test('Customize runs the tavrin into the Review tab', async () => {
        await page.getByRole('complementary', { name: 'Sidebar' }).getByRole('button', { name: 'Customize' }).click();
        await page.getByRole('button', { name: /^Tavrins/ }).click();
        await page.getByRole('button', { name: 'Run', exact: true }).click();
        await notice.getByText('Review packet ready').waitFor();
        await page.getByTestId('review-tab').getByTestId('packet').waitFor();
      });

      await page.getByRole('complementary', { name: 'Update available' }).waitFor();
      const prompt = page.getByRole('complementary', { name: 'Update available' });
      const raiseNotice = async () => {
        await page.locator('.account-button').click();
        await page.getByRole('menuitem', { name: 'Log out' }).click();
        await notice.getByText('Log out', { exact: true }).waitFor();
      };
      const places = [
        ['overview', async () => views.getByRole('tab', { name: 'Overview' }).click()],
        ['review', async () => views.getByRole('tab', { name: 'Review' }).click()],
        ['team', async () => views.getByRole('tab', { name: 'Team' }).click()],
        ['table', async () => views.getByRole('tab', { name: 'Table' }).click()],
        ['customize', async () => page.getByRole('complementary', { name: 'Sidebar' }).getByRole('button', { name: 'Customize' }).click()],
        ['library', async () => page.getByRole('complementary', { name: 'Sidebar' }).getByRole('button', { name: 'Workspaces' }).click()],
      ];
      for (const size of SIZES) {
        const label = `${size.width}x${size.height}`;
        await t.test(`at ${label} neither the prompt nor a notice covers a control`, async () => {
          await page.setViewportSize(size);
          await page.getByRole('complementary', { name: 'Sidebar' }).getByRole('button', { name: 'Threads' }).click();
          for (const [name, open] of places) {
            await open();
            // A notice belongs to the place it was said on: each place raises one of its own.
            await raiseNotice();
            await prompt.waitFor();
            await notice.waitFor();
            await settled(page);
            assert.deepEqual(await coveredControls(page, '.view'), [], `${name} at ${label}`);
            assert.ok(!overlap(await box(notice), await box(prompt)), `the notice and the prompt overlap in ${name} at ${label}`);
            await assertFrameFits(page, `${name} at ${label}`);
            if (name === 'team' || name === 'review') {
              const centre = await page.locator('.centre').evaluate((el) => ({ scroll: el.scrollWidth, client: el.clientWidth }));
              assert.ok(centre.scroll <= centre.client, `the centre scrolls sideways in ${name} at ${label}: ${JSON.stringify(centre)}`);
            }
            if (name === 'team') {
              const card = await box(page.getByRole('region', { name: 'Send for review' }));
              const select = page.getByRole('region', { name: 'Send for review' }).getByRole('combobox');
              assert.ok(inside(await box(select), card), `the packet list runs out of its card at ${label}`);
              assert.match(await select.getAttribute('title'), /^Packet \d+ - ready for review$/);
            }
            if (name === 'review' && size.width > 1100) {
              const packet = page.getByTestId('packet').first();
              const files = await box(packet.locator('.packet-files'));
              const gates = await box(packet.locator('.packet-gates'));
              assert.ok(files.width > gates.width, `the files take the smaller share at ${label}`);
              const diff = await packet.locator('.hunk pre').first().evaluate((el) => ({ space: getComputedStyle(el).whiteSpace, wide: el.scrollWidth > el.clientWidth }));
              assert.deepEqual(diff, { space: 'pre', wide: true }, 'a diff line breaks instead of scrolling sideways');
            }
            await screenshot(page, `reach-${name}-${label}.png`);
          }
        });
      }

      await t.test('a discarded packet offers nothing more, and the tavrin says why it cannot run again', async () => {
        await page.getByRole('complementary', { name: 'Sidebar' }).getByRole('button', { name: 'Review' }).click();
        const packet = page.getByTestId('review-tab').getByTestId('packet').first();
        await packetButton(packet, 'Apply').click();
        await notice.getByText('Review applied').waitFor();
        await packetButton(packet, 'Discard').click();
        await notice.getByText('Review discarded').waitFor();
        await packet.getByText('Discarded: none of its changes remain in the workspace.').waitFor();
        assert.equal(await packetButton(packet, 'Discard').isDisabled(), true);
        for (const boxOfGroup of await packet.getByRole('region', { name: 'Apply selection' }).getByRole('checkbox').all()) {
          assert.equal(await boxOfGroup.isEnabled(), false, 'a change group can still be ticked');
        }
        await page.getByRole('complementary', { name: 'Sidebar' }).getByRole('button', { name: 'Customize' }).click();
        await page.getByRole('button', { name: /^Tavrins/ }).click();
        await page.getByRole('button', { name: 'Run', exact: true }).click();
        await page
          .getByText('review packet packet-f03 was discarded and keeps its record, so the built-in tavrin cannot run again in this store')
          .waitFor();
      });

      await t.test('the other dialogs take the focus, hold it and give it back', async () => {
        await page.getByRole('complementary', { name: 'Sidebar' }).getByRole('button', { name: 'Threads' }).click();
        // The new-task dialog from Ctrl+N in the composer: its prompt has the focus.
        await page.getByLabel('Run instruction').focus();
        await page.keyboard.press('Control+N');
        const task = page.getByRole('dialog', { name: 'New workspace' });
        await task.waitFor();
        assert.equal(await focused(page), 'New workspace prompt');
        await page.keyboard.press('Escape');
        await task.waitFor({ state: 'detached' });
        assert.equal(await focused(page), 'Run instruction');

        // The delete confirmation, chosen from a menu: the focus goes back to the menu's button.
        await page.getByRole('button', { name: 'Workspace actions' }).click();
        await page.getByRole('menuitem', { name: 'Delete…' }).click();
        const confirm = page.getByRole('dialog', { name: 'Delete workspace permanently' });
        await confirm.waitFor();
        assert.equal(await focused(page), 'I understand this permanently deletes the workspace and its recovery data.');
        for (let i = 0; i < 6; i += 1) {
          await page.keyboard.press('Tab');
          assert.ok(await confirm.evaluate((el) => el.contains(document.activeElement)), 'Tab left the dialog');
        }
        await page.keyboard.press('Escape');
        await confirm.waitFor({ state: 'detached' });
        assert.equal(await focused(page), 'Workspace actions');

        // The source reader, opened from a cell of the review grid.
        await views.getByRole('tab', { name: 'Table' }).click();
        const cell = page.getByTestId('table-tab').locator('.grid-cell').first();
        await cell.click();
        const reader = page.getByRole('dialog', { name: 'Source reader' });
        await reader.waitFor();
        assert.ok(await reader.evaluate((el) => el.contains(document.activeElement)), 'the reader does not have the focus');
        for (let i = 0; i < 6; i += 1) {
          await page.keyboard.press('Tab');
          assert.ok(await reader.evaluate((el) => el.contains(document.activeElement)), 'Tab left the reader');
        }
        await reader.getByRole('button', { name: 'Close source reader' }).click();
        await reader.waitFor({ state: 'detached' });
        assert.ok(await cell.evaluate((el) => el === document.activeElement), 'the focus did not go back to the cell');
      });

      await t.test('every focusable control shows a focus mark of 3:1', async () => {
        await views.getByRole('tab', { name: 'Overview' }).click();
        await page.getByRole('tablist', { name: 'Inspector tabs' }).getByRole('tab', { name: 'All files' }).click();
        await tree.getByRole('treeitem', { name: 'README.md' }).waitFor();
        assert.deepEqual(weakFocusMarks(await readFocusMarks(page, '.frame')), []);
        await tree.getByRole('treeitem', { name: 'README.md' }).focus();
        await screenshot(page, 'reach-focus-mark.png');
      });

      await t.test('Back after Settings returns to the page before it', async () => {
        const rail = page.getByRole('complementary', { name: 'Sidebar' });
        await rail.getByRole('button', { name: 'Customize' }).click();
        await rail.getByRole('button', { name: 'Settings' }).first().click();
        await page.getByRole('heading', { name: 'Settings', level: 1 }).waitFor();
        await page.getByRole('button', { name: '← Back' }).click();
        await page.getByRole('heading', { name: 'Workspace capabilities' }).waitFor();
        // The visit stays in the history: Forward leads to Settings again, and Back past them.
        await rail.getByRole('button', { name: 'Forward', exact: true }).click();
        await page.getByRole('heading', { name: 'Settings', level: 1 }).waitFor();
        await page.getByRole('button', { name: '← Back' }).click();
        await page.getByRole('heading', { name: 'Workspace capabilities' }).waitFor();
        await rail.getByRole('button', { name: 'Back', exact: true }).click();
        await page.getByTestId('workbench').waitFor();
      });

      await t.test('no key hint or reveal names a Mac key or Finder', async () => {
        const words = async () =>
          page.evaluate(() =>
            [
              document.body.innerText,
              ...[...document.querySelectorAll('[title], [aria-label], [placeholder]')].flatMap((el) => [el.title, el.getAttribute('aria-label') ?? '', el.getAttribute('placeholder') ?? '']),
              ...[...document.querySelectorAll('option')].map((o) => o.textContent),
            ].join('\n'),
          );
        const seen = [];
        await page.getByRole('complementary', { name: 'Sidebar' }).getByRole('button', { name: 'Threads' }).click();
        await page.locator('.topbar').getByRole('button', { name: NAME }).click();
        seen.push(await words());
        await page.keyboard.press('Escape');
        await page.getByRole('button', { name: 'Add to message' }).click();
        seen.push(await words());
        await page.keyboard.press('Escape');
        await page.getByRole('complementary', { name: 'Sidebar' }).getByRole('button', { name: 'Settings' }).first().click();
        seen.push(await words());
        const text = seen.join('\n');
        assert.deepEqual(text.match(/⌘|⌥|Finder/g), null);
        for (const hint of ['Ctrl+N', 'Ctrl+Enter']) assert.ok(text.includes(hint), `${hint} is shown`);
        await page.getByRole('button', { name: '← Back' }).click();
        for (const hint of ['Ctrl+L to focus', 'Alt+T', 'file manager']) assert.ok((await words()).includes(hint), `${hint} is shown`);
      });
    });
  });
});
