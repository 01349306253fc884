import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { describe, it } from 'node:test';
import { SIZES, assertFrameFits, assertInView, box, clippedFocusMarks, command, coveredControls, orFail, overlap, quickStart, screenshot, settled, withPage } from './browser.mjs';
import { serverWithUpdate } from './updates.mjs';

process.env.TAVRINS_HARNESS_LIVE = '0';

const NAME = 'Akte 1';
const TASK = 'Add the missing guard clause';

// Half of a 1366x768 laptop screen beside a document, and a 1280x800 window
// at 200 % zoom: 640x400 CSS pixels at two device pixels each.
const HALF_SCREEN = { width: 683, height: 740 };
const ZOOMED = { width: 640, height: 400 };

/** The accessible name of the element that has the focus. */
const focused = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    if (el === null || el === document.body) return null;
    return el.getAttribute('aria-label') || el.labels?.[0]?.textContent.trim() || el.textContent.trim();
  });

const sidebar = (page) => page.getByRole('complementary', { name: 'Sidebar' });

/** Chooses a rail item, from the rail's drawer where the rail is folded. */
async function fromRail(page, item) {
  if (!(await sidebar(page).isVisible())) await page.getByRole('button', { name: 'Toggle sidebar' }).click();
  await sidebar(page).getByRole('button', { name: item, exact: true }).click();
}

async function dismissNotice(page) {
  const dismiss = page.getByTestId('notice').getByRole('button', { name: 'Dismiss notice' });
  if (await dismiss.isVisible()) await dismiss.click();
}

// The three places a matter is worked in, each opened as a user would.
const VIEWS = [
  ['workbench', async (page) => fromRail(page, 'Threads')],
  [
    'customize',
    async (page) => {
      await fromRail(page, 'Customize');
      await page.getByRole('navigation', { name: 'Sections' }).getByRole('button', { name: /^Tavrins/ }).click();
      await page.getByTestId('customize-detail').getByRole('heading', { level: 2 }).waitFor();
    },
  ],
  ['library', async (page) => fromRail(page, 'Workspaces')],
];

/** Runs `body` on a fresh page and fails on any error the page throws meanwhile. */
async function watchedPage(body, options) {
  return withPage(async (page) => {
    const thrown = [];
    page.on('pageerror', (error) => thrown.push(error.message));
    await body(page);
    assert.deepEqual(thrown, [], 'the page threw');
  }, options);
}

/** The checks of one window size in each view; screenshots of the narrow ones. */
async function checkViews(page, size, shoot) {
  const label = `${size.width}x${size.height}`;
  await page.setViewportSize(size);
  const prompt = page.getByRole('complementary', { name: 'Update available' });
  for (const [view, open] of VIEWS) {
    await open(page);
    await dismissNotice(page);
    await prompt.waitFor();
    await settled(page);
    const where = `${view} at ${label}`;
    if (shoot) await screenshot(page, `narrow-${view}-${label}.png`);
    await assertFrameFits(page, where);
    assert.deepEqual(await coveredControls(page, '.frame'), [], where);

    const promptBox = await box(prompt);
    assert.ok(promptBox.height <= 0.3 * size.height, `the update prompt takes ${promptBox.height} of ${size.height} px in ${where}`);
    for (const button of await prompt.getByRole('button').all()) await assertInView(page, button, `"${await button.textContent()}" of the update prompt in ${where}`);

    if (view === 'workbench') {
      const text = page.getByLabel('Run instruction');
      assert.ok((await box(text)).width >= 280, `the composer's text field is ${(await box(text)).width} px wide in ${where}`);
      await assertInView(page, text, `the composer's text field in ${where}`);
      await assertInView(page, page.getByRole('button', { name: 'Send message' }), `Send in ${where}`);
    }
    if (view === 'customize') {
      const detail = await box(page.getByTestId('customize-detail'));
      for (const select of await page.locator('.customize-filters select').all()) {
        assert.ok(!overlap(detail, await box(select)), `the entry's detail lies over a select in ${where}`);
      }
    }
  }
}

// A matter worked on in windows narrower and lower than the desktop
// window's minimum, with an update on offer: the panes give way to the
// work, nothing covers a control, and the keyboard reaches every part.
describe('the page in narrow and low windows', { timeout: 600_000 }, () => {
  const app = serverWithUpdate();

  it('keeps a matter workable at every size', { timeout: 540_000 }, async (t) => {
    const parent = path.join(app.server.home, 'home', 'projects');
    await mkdir(parent, { recursive: true });

    await watchedPage(async (page) => {
      await page.setViewportSize(SIZES[1]);
      await page.goto(app.server.url);
      await page.getByTestId('library').getByText('Create your first project').waitFor();
      await quickStart(page, parent, NAME);
      await page.getByLabel('Run instruction').fill(TASK);
      await page.getByRole('button', { name: 'Send message' }).click();
      await page.locator('.session-tabs').getByRole('tab', { name: TASK }).waitFor();
      await page.getByTestId('assistant-turn').last().getByText('Added the missing guard clause.').waitFor();
      await page.getByRole('complementary', { name: 'Update available' }).waitFor();

      for (const size of [HALF_SCREEN, ...SIZES]) {
        await t.test(`at ${size.width}x${size.height} every view fits and every control is in reach`, async () => {
          await checkViews(page, size, size === HALF_SCREEN);
        });
      }

      await t.test('the inspector folds first, opens as a drawer and gives the focus back', async () => {
        await page.setViewportSize(HALF_SCREEN);
        await fromRail(page, 'Threads');
        assert.ok(await sidebar(page).isVisible(), 'the rail stands in its place at 683 px');
        assert.equal(await page.getByTestId('inspector').count(), 0, 'the inspector stands beside the work at 683 px');
        const show = page.locator('.topbar').getByRole('button', { name: 'Show inspector' });
        await show.click();
        const drawer = page.getByTestId('inspector');
        await drawer.waitFor();
        assert.ok(await drawer.evaluate((el) => el.contains(document.activeElement)), 'the drawer does not have the focus');
        assert.equal(await page.locator('.topbar').getByRole('button', { name: 'Hide inspector' }).count(), 1);
        await screenshot(page, 'narrow-inspector-drawer-683x740.png');
        await page.keyboard.press('Escape');
        await drawer.waitFor({ state: 'detached' });
        assert.equal(await focused(page), 'Show inspector');

        // A press on the work beside it closes it too.
        await show.click();
        await drawer.waitFor();
        await page.locator('.centre').click({ position: { x: 10, y: 10 } });
        await drawer.waitFor({ state: 'detached' });

        // Growing the window gives the inspector its place back.
        await show.click();
        await drawer.waitFor();
        await page.setViewportSize(SIZES[0]);
        await page.getByRole('tablist', { name: 'Inspector tabs' }).waitFor();
        // The window's resize reaches the page's layout a frame after the viewport.
        await orFail(page.locator('[data-drawer]').waitFor({ state: 'detached' }), () => 'the drawer outlived the fold');
        await assertFrameFits(page, 'the inspector back in its place');
      });

      await t.test('a menu takes the arrows, and Escape closes the menu before the drawer around it', async () => {
        await page.setViewportSize(HALF_SCREEN);
        const model = page.getByRole('button', { name: 'Model' });
        await model.focus();
        await page.keyboard.press('Enter');
        const models = page.getByRole('menu', { name: 'Models' });
        await models.waitFor();
        const steps = [
          [null, 'Sonnet 5 1M'],
          ['ArrowDown', 'Fable 5'],
          ['End', 'Harnesses →'],
          ['ArrowDown', 'Sonnet 5 1M'],
          ['ArrowUp', 'Harnesses →'],
          ['Home', 'Sonnet 5 1M'],
        ];
        for (const [key, item] of steps) {
          if (key) await page.keyboard.press(key);
          assert.match(await focused(page), new RegExp(`^${item}`), `after ${key ?? 'opening'}`);
        }
        await assertInView(page, models, 'the model menu');
        await page.keyboard.press('Escape');
        await models.waitFor({ state: 'detached' });
        assert.match(await focused(page), /^Fable 5 · Model$/);

        await page.locator('.topbar').getByRole('button', { name: 'Show inspector' }).click();
        const drawer = page.getByTestId('inspector');
        await drawer.getByRole('button', { name: 'Workspace actions' }).focus();
        await page.keyboard.press('Enter');
        const actions = page.getByRole('menu', { name: 'Workspace actions' });
        await actions.waitFor();
        // Shut items keep the focus too ("Continue" and "Finish" are shut), so the menu opens on its first item.
        assert.equal(await focused(page), 'Continue');
        await page.keyboard.press('ArrowDown');
        assert.equal(await focused(page), 'Finish');
        await page.keyboard.press('Escape');
        await actions.waitFor({ state: 'detached' });
        assert.equal(await focused(page), 'Workspace actions');
        assert.ok(await drawer.isVisible(), 'Escape in the menu closed the drawer');
        await page.keyboard.press('Escape');
        await drawer.waitFor({ state: 'detached' });
        assert.equal(await focused(page), 'Show inspector');
      });

      await t.test('no focus mark is cut by the box around it', async () => {
        await page.setViewportSize(HALF_SCREEN);
        assert.deepEqual(await clippedFocusMarks(page, '.frame'), []);
      });

      await t.test('the new-task dialog is titled and labelled by its title', async () => {
        await page.getByLabel('Run instruction').focus();
        await page.keyboard.press('Control+N');
        const dialog = page.getByRole('dialog', { name: 'New workspace' });
        const title = dialog.getByRole('heading', { name: 'New workspace' });
        await title.waitFor();
        assert.equal(await dialog.getAttribute('aria-labelledby'), await title.getAttribute('id'));
        await page.keyboard.press('Escape');
        await dialog.waitFor({ state: 'detached' });
      });
    });

    await watchedPage(
      async (page) => {
        await page.setViewportSize(ZOOMED);
        await page.goto(app.server.url);
        await page.getByTestId('library').getByRole('button', { name: new RegExp(NAME) }).click();
        await page.getByTestId('workbench').waitFor();
        await page.getByRole('complementary', { name: 'Update available' }).waitFor();

        await t.test('at 640x400 and 200 % every view fits and every control is in reach', async () => {
          assert.equal(await page.evaluate(() => window.devicePixelRatio), 2);
          await checkViews(page, ZOOMED, true);
        });

        await t.test('"See changes" opens the summary within the compact prompt', async () => {
          await fromRail(page, 'Threads');
          const prompt = page.getByRole('complementary', { name: 'Update available' });
          await prompt.getByRole('button', { name: 'See changes' }).click();
          const summary = prompt.locator('.summary');
          await summary.waitFor();
          assert.ok((await box(prompt)).height <= 0.3 * ZOOMED.height, `the open prompt takes ${(await box(prompt)).height} px`);
          for (const button of await prompt.getByRole('button').all()) await assertInView(page, button, `"${await button.textContent()}" of the open prompt`);
          await prompt.getByRole('button', { name: 'See changes' }).click();
          await summary.waitFor({ state: 'hidden' });
        });

        await t.test('then the rail folds as well, and Ctrl+B opens it as a drawer', async () => {
          await fromRail(page, 'Threads');
          assert.equal(await sidebar(page).count(), 0, 'the rail stands beside the work at 640 px');
          const text = page.getByLabel('Run instruction');
          await text.focus();
          await page.keyboard.press('Control+B');
          await sidebar(page).waitFor();
          assert.ok(await sidebar(page).evaluate((el) => el.contains(document.activeElement)), 'the drawer does not have the focus');
          await screenshot(page, 'narrow-rail-drawer-640x400.png');
          await page.keyboard.press('Escape');
          await sidebar(page).waitFor({ state: 'detached' });
          assert.equal(await focused(page), 'Run instruction');

          await page.getByRole('button', { name: 'Toggle sidebar' }).click();
          await sidebar(page).waitFor();
          await page.locator('.centre').click({ position: { x: 300, y: 10 } });
          await sidebar(page).waitFor({ state: 'detached' });
          assert.equal(await page.evaluate(() => localStorage.getItem('tavrins.home.railCollapsed')), '0', 'the drawer changed the stored choice');
        });

        await t.test("a refusal under Customize's Run is brought into view", async () => {
          const run = async () => {
            await fromRail(page, 'Customize');
            await page.getByRole('navigation', { name: 'Sections' }).getByRole('button', { name: /^Tavrins/ }).click();
            await page.getByRole('button', { name: 'Run', exact: true }).click();
          };
          await run();
          await page.getByTestId('notice').getByText('Review packet ready').waitFor();
          // A discarded packet keeps its record, so the built-in tavrin refuses to run a second time.
          for (const cmd of ['review_packet_apply', 'review_packet_discard']) {
            const answer = await command(app.server, cmd, { req: { packetId: 'packet-f03', groupIds: [] } });
            assert.ok(answer.resolved, JSON.stringify(answer));
          }
          await run();
          const refusal = page.getByTestId('customize-detail').getByRole('alert');
          await refusal.getByText('cannot run again').waitFor();
          await settled(page);
          const shown = await box(refusal);
          const pane = await box(page.locator('.view-body'));
          assert.ok(shown.y >= pane.y && shown.y + shown.height <= pane.y + pane.height + 0.5, `the refusal lies out of view: ${JSON.stringify(shown)} in ${JSON.stringify(pane)}`);
          await screenshot(page, 'narrow-customize-refusal-640x400.png');
          // The refusal goes as the view is left.
          await fromRail(page, 'Threads');
          await page.getByLabel('Run instruction').waitFor();
        });
      },
      { deviceScaleFactor: 2 },
    );
  });
});
