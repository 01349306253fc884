import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { assertFrameFits, assertInView, box, coveredControls, createMatter, screenshot, settled, withPage } from './browser.mjs';
import { startServer } from './server.mjs';

process.env.TAVRINS_HARNESS_LIVE = '0';

const NAME = 'Akte 1';
// A file whose path and first line are longer than the window is wide, with no place to break them.
const LONG_FILE = 'Schriftsaetze/Klageerwiderung_Entwurf_2026_endgueltige_Fassung_mit_Anlagen.txt';
const LONG_TEXT = `${'x'.repeat(3000)}\n${Array.from({ length: 80 }, (_, i) => `Zeile ${i}\t${'Wort '.repeat(40)}`).join('\n')}\n`;

// A 1280x1024 desktop window at 400 %.
const ZOOMED = { width: 320, height: 256 };

/**
 * Every box that makes the user scroll both ways to read it: one that
 * scrolls up and down and sideways itself, and one that scrolls up and down
 * inside one that scrolls sideways. A part that scrolls only sideways (a
 * row of tabs, a diff's long lines, a table) inside one that scrolls only up
 * and down is what the layout keeps for such parts.
 */
function twoWayScrolls(page) {
  return page.evaluate(() => {
    const scrolls = (el, axis) => {
      const style = getComputedStyle(el);
      const overflow = axis === 'x' ? style.overflowX : style.overflowY;
      const [content, room] = axis === 'x' ? [el.scrollWidth, el.clientWidth] : [el.scrollHeight, el.clientHeight];
      return /auto|scroll/.test(overflow) && content > room + 1;
    };
    const name = (el) => `${el.tagName.toLowerCase()}.${[...el.classList].join('.')} (${el.scrollWidth}x${el.scrollHeight} in ${el.clientWidth}x${el.clientHeight})`;
    const found = [];
    for (const el of document.body.querySelectorAll('*')) {
      if (!scrolls(el, 'y')) continue;
      if (scrolls(el, 'x')) found.push(`${name(el)} scrolls both ways`);
      for (let a = el.parentElement; a !== null; a = a.parentElement) {
        if (scrolls(a, 'x')) found.push(`${name(el)} scrolls inside ${name(a)}, which scrolls sideways`);
      }
    }
    return found;
  });
}

/** Chooses a place from the rail, which at this width is a drawer behind its toggle. */
async function fromRail(page, item) {
  await page.getByRole('button', { name: 'Toggle sidebar' }).click();
  await page.getByRole('complementary', { name: 'Sidebar' }).getByRole('button', { name: item, exact: true }).first().click();
}

/** The view reads by scrolling up and down alone, and a pointer reaches each of its controls. */
async function checkView(page, where) {
  await settled(page);
  await assertFrameFits(page, where);
  assert.deepEqual(await twoWayScrolls(page), [], where);
  assert.deepEqual(await coveredControls(page, '.frame'), [], where);
}

// The page at 320x256 CSS pixels: every view reads by scrolling up and down
// alone, and its controls stay within the window's width.
describe('the page zoomed to 400 %', { timeout: 240_000 }, () => {
  let server;

  before(async () => {
    server = await startServer();
  });

  after(async () => {
    await server?.stop();
  });

  it('reflows every view to 320 CSS pixels', { timeout: 200_000 }, async (t) => {
    await createMatter(server, NAME, { 'notes.txt': 'Akte\n', [LONG_FILE]: LONG_TEXT });

    await withPage(async (page) => {
      await page.setViewportSize(ZOOMED);
      const thrown = [];
      page.on('pageerror', (error) => thrown.push(error.message));
      await page.goto(server.url);
      await page.getByTestId('library').getByRole('button', { name: new RegExp(NAME) }).first().click();
      await page.getByTestId('workbench').waitFor();
      const views = page.getByRole('tablist', { name: 'Workspace views' });

      await t.test('the composer sends, with Send and "+" inside the window', async () => {
        await page.getByLabel('Run instruction').fill('Add the missing guard clause');
        for (const name of ['Send message', 'Add to message']) {
          const button = page.getByRole('button', { name });
          await button.scrollIntoViewIfNeeded();
          await assertInView(page, button, name);
        }
        await page.getByRole('button', { name: 'Send message' }).click();
        await page.getByTestId('assistant-turn').last().getByText('Added the missing guard clause.').waitFor();
        await checkView(page, 'the workbench with a transcript');
        await screenshot(page, 'reflow-composer-320x256.png');
      });

      await t.test('a composer of three lines keeps Send in the window while the person writes', async () => {
        const composer = page.getByLabel('Run instruction');
        await composer.fill('');
        await composer.click();
        for (const [i, line] of ['Erstens', 'Zweitens', 'Drittens'].entries()) {
          if (i > 0) await composer.press('Shift+Enter');
          await composer.pressSequentially(line);
        }
        // No scrolling by the test: where the page leaves Send is where the person finds it.
        await settled(page);
        await assertInView(page, page.getByRole('button', { name: 'Send message' }), 'Send beside three lines');
        assert.deepEqual(await twoWayScrolls(page), [], 'the workbench with three lines in the composer');
        await composer.fill('');
        await composer.blur();
      });

      await t.test('each workbench tab', async () => {
        for (const name of ['Overview', 'Vault', 'Review', 'Tasks', 'Timeline', 'Context', 'Team', 'Table']) {
          await views.getByRole('tab', { name }).click();
          if (name === 'Table') await page.getByTestId('table-tab').getByText('critical cells confirmed').waitFor();
          await checkView(page, `the ${name} tab`);
        }
        await screenshot(page, 'reflow-table-320x256.png');
      });

      await t.test('a long file\'s preview reads by scrolling up and down alone', async () => {
        await page.locator('.topbar').getByRole('button', { name: 'Show inspector' }).click();
        await page.getByRole('treeitem', { name: /^Schriftsaetze/ }).click();
        await page.getByRole('treeitem', { name: /^Klageerwiderung/ }).click();
        await page.keyboard.press('Escape');
        await page.getByTestId('file-preview').getByText('Zeile 79', { exact: false }).waitFor();
        await checkView(page, 'a long file\'s preview');
        await screenshot(page, 'reflow-preview-320x256.png');
      });

      await t.test('the create dialog scrolls as a whole, its fields and Create within the window', async () => {
        await fromRail(page, 'Workspaces');
        await page.getByRole('button', { name: 'New project' }).click();
        const dialog = page.getByRole('dialog', { name: 'Create project' });
        await dialog.waitFor();
        assert.deepEqual(await twoWayScrolls(page), [], 'the create dialog');
        // Its body is not squeezed to a sliver that scrolls between its head and foot.
        const body = await dialog.locator('.dialog-body').evaluate((el) => ({ content: el.scrollHeight, shown: el.clientHeight }));
        assert.ok(body.content <= body.shown + 1, `the dialog's body shows ${body.shown} px of its ${body.content} px`);
        assert.deepEqual(await coveredControls(page, '[role="dialog"]'), [], 'the create dialog');
        for (const name of ['Browse…', 'Create']) {
          const button = dialog.getByRole('button', { name, exact: true });
          await button.scrollIntoViewIfNeeded();
          await assertInView(page, button, name);
        }
        // With the notice of the review step shown above it, too.
        await dialog.getByPlaceholder('My project').fill('Akte 2');
        await dialog.getByPlaceholder('Choose where to create the project').fill(server.home);
        await dialog.getByRole('button', { name: 'Create', exact: true }).click();
        await page.getByTestId('notice').getByText('Review step ready').waitFor();
        assert.deepEqual(await coveredControls(page, '[role="dialog"]'), [], 'the create dialog under a notice');
        await screenshot(page, 'reflow-create-320x256.png');
        await page.keyboard.press('Escape');
        await dialog.waitFor({ state: 'detached' });
      });

      await t.test('Customize and the library', async () => {
        await fromRail(page, 'Customize');
        await page.getByRole('navigation', { name: 'Sections' }).getByRole('button', { name: /^Tavrins/ }).click();
        await page.getByTestId('customize-detail').getByRole('heading', { level: 2 }).waitFor();
        await checkView(page, 'Customize');
        await fromRail(page, 'Workspaces');
        await checkView(page, 'the library');
      });

      await t.test('Settings stacks its sections above the chosen one', async () => {
        await fromRail(page, 'Settings');
        const sections = page.getByRole('navigation', { name: 'Settings sections' });
        for (const name of ['General', 'Models', 'Harnesses', 'Privacy', 'Connectors & Tools', 'Policies']) {
          await sections.getByRole('button', { name }).click();
          const panel = page.getByRole('region', { name, exact: true });
          await panel.waitFor();
          const [nav, shown] = [await box(sections), await box(panel)];
          assert.ok(nav.y + nav.height <= shown.y + 0.5, `the sections stand beside ${name}, not above it`);
          assert.ok(shown.width >= ZOOMED.width - 48, `${name} is ${shown.width} px wide`);
          await checkView(page, `Settings › ${name}`);
        }
        await screenshot(page, 'reflow-settings-320x256.png');
      });

      assert.deepEqual(thrown, [], 'the page threw');
    });
  });
});
