import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { SIZES, assertFrameFits, assertInView, box, overlap, quickStart, screenshot, withPage } from './browser.mjs';
import { readControls, shortfalls, weakestContrast } from './contrast.mjs';
import { startServer } from './server.mjs';

process.env.TAVRINS_HARNESS_LIVE = '0';

// Long enough that the top bar has to cut the breadcrumb at every size.
const NAME = 'Akte Weber gegen Nordlicht Verlagsgesellschaft wegen Lizenzgebühren';

/** Whether the element is what a pointer at its centre would hit, so nothing covers or clips it there. */
function hitAtCentre(locator) {
  return locator.evaluate((el) => {
    const r = el.getBoundingClientRect();
    const hit = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
    return hit !== null && (hit === el || el.contains(hit));
  });
}

/** Height of one line of the element's text. */
const lineHeight = (locator) => locator.evaluate((el) => parseFloat(getComputedStyle(el).lineHeight));

describe('page layout', { timeout: 240_000 }, () => {
  let server;

  before(async () => {
    server = await startServer();
  });

  after(async () => {
    await server?.stop();
  });

  it('fits the window and keeps its controls readable', { timeout: 200_000 }, async (t) => {
    const parent = path.join(server.home, 'home', 'projects');
    await mkdir(parent, { recursive: true });

    await withPage(async (page) => {
      await page.goto(server.url);
      await page.getByTestId('library').getByText('Create your first project').waitFor();
      await quickStart(page, parent, NAME);
      const tabs = page.locator('.session-tabs');
      const composer = page.getByTestId('composer');
      const send = page.getByRole('button', { name: 'Send message' });

      await t.test('the session bar names an empty and a pending session', async () => {
        await tabs.getByText('No sessions', { exact: true }).waitFor();
        const add = tabs.getByRole('button', { name: 'Add session' });
        assert.equal(await add.getAttribute('title'), 'New session');
        await add.click();
        assert.equal(await tabs.getByRole('tab', { name: 'New session' }).getAttribute('aria-selected'), 'true');
        assert.equal(await tabs.getByText('No sessions').count(), 0);
      });

      await t.test('a run makes a session of its own', async () => {
        await page.getByLabel('Run instruction').fill('Add the missing guard clause');
        await send.click();
        await page.getByTestId('assistant-turn').last().getByText('Added the missing guard clause.').waitFor();
        await tabs.getByRole('tab', { name: 'Add the missing guard clause' }).waitFor();
        assert.equal(await tabs.getByRole('tab', { name: 'New session' }).count(), 0);
      });

      const tree = page.getByTestId('file-tree');
      await t.test('the file tree draws folders and opens files into one row of tabs', async () => {
        const folder = tree.getByRole('treeitem', { name: '.tavrin' });
        assert.equal(await folder.locator('.badge svg').count(), 1, 'a folder shows a drawn folder');
        await folder.click();
        await tree.getByRole('treeitem', { name: 'tavrins' }).click();
        await tree.getByRole('treeitem', { name: 'get-started.md' }).click();
        await page.getByTestId('file-preview').waitFor();
        await tree.getByRole('treeitem', { name: 'README.md' }).click();
        await page.getByTestId('file-preview').getByText('README.md', { exact: true }).waitFor();
        const tops = await tabs.locator('button').evaluateAll((els) => els.map((e) => Math.round(e.getBoundingClientRect().top)));
        assert.equal(new Set(tops).size, 1, `the tabs stand in one row: ${tops}`);
        // The copy button is drawn, not a font glyph.
        assert.equal(await page.getByRole('button', { name: 'Copy file path' }).locator('svg').count(), 1);
      });

      for (const size of SIZES) {
        const label = `${size.width}x${size.height}`;
        await t.test(`at ${label} the frame fits and its controls read at WCAG AA`, async () => {
          await page.setViewportSize(size);
          await page.getByRole('tablist', { name: 'Inspector tabs' }).getByRole('tab', { name: 'Review' }).click();
          await page.getByTestId('run-roster').waitFor();
          await assertFrameFits(page, label);
          await assertInView(page, composer, 'the composer');
          await assertInView(page, send, 'the send button');
          await assertInView(page, page.locator('.rail-foot'), "the rail's footer");
          const [sendReading] = await readControls(page, '.composer .send');
          assert.ok(weakestContrast(sendReading) >= 4.5, `send button contrast ${weakestContrast(sendReading)}`);

          // One-line top bar with a file open: the breadcrumb is cut, and carries its whole text.
          const bar = page.locator('.topbar');
          const crumb = bar.getByRole('navigation', { name: 'Breadcrumb' });
          assert.equal(await crumb.getAttribute('title'), `${NAME} › README.md`);
          const barHeight = (await box(bar)).height;
          assert.ok(barHeight < 2 * (await lineHeight(crumb)) + 24, `top bar is ${barHeight} px tall`);
          const rows = await bar.locator('nav, button').evaluateAll((els) => els.map((e) => Math.round(e.getBoundingClientRect().top + e.getBoundingClientRect().height / 2)));
          assert.ok(Math.max(...rows) - Math.min(...rows) <= 2, `top bar parts stand in one line: ${rows}`);

          // Each run of the roster stays inside the inspector, Stop included.
          const inspector = await box(page.getByTestId('inspector'));
          for (const part of await page.getByTestId('run-roster').locator('li *').all()) {
            const b = await part.boundingBox();
            if (b) assert.ok(b.x + b.width <= inspector.x + inspector.width + 0.5, `roster part ends at ${b.x + b.width} beyond ${inspector.x + inspector.width}`);
          }
          const facts = await page.locator('.closeout-facts li').allTextContents();
          assert.ok(facts.length >= 1 && facts.every((f) => f.trim() !== '' && f !== '0'), `closeout facts apart: ${JSON.stringify(facts)}`);

          assert.deepEqual(shortfalls(await readControls(page)), []);
          await screenshot(page, `layout-workbench-${label}.png`);
        });
      }

      await t.test('the composer keys work while a file fills the centre', async () => {
        await page.setViewportSize({ width: 1200, height: 800 });
        const effort = page.locator('.composer .effort');
        const before = await effort.getAttribute('aria-label');
        await page.getByTestId('file-preview').click();
        await page.keyboard.press('Alt+t');
        assert.notEqual(await effort.getAttribute('aria-label'), before);
        await page.keyboard.press('Control+l');
        assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Run instruction');

        const contextWindow = async () => {
          await tabs.getByRole('tab', { name: 'Add the missing guard clause' }).click();
          await page.getByRole('tablist', { name: 'Workspace views' }).getByRole('tab', { name: 'Context' }).click();
          const text = await page.getByTestId('context-tab').locator('dt:has-text("Context window") + dd').textContent();
          await page.getByRole('tablist', { name: 'Workspace views' }).getByRole('tab', { name: 'Overview' }).click();
          return text;
        };
        const unattached = await contextWindow();
        await tabs.getByRole('tab', { name: 'README.md' }).click();
        await page.getByTestId('file-preview').click();
        await page.keyboard.press('Control+u');
        assert.notEqual(await contextWindow(), unattached, 'Ctrl+U attached a context while the file was shown');
      });

      await t.test('"Open in" numbers its targets and "Copy path"', async () => {
        await page.locator('.topbar').getByRole('button', { name: NAME }).click();
        const menu = page.getByRole('menu', { name: 'Open in' });
        // On Linux the first target is the desktop's file manager; Ctrl+O is the tool rows' key, so it has no hint.
        assert.match(await menu.getByRole('menuitem', { name: /^File manager/ }).textContent(), /^File manager1$/);
        assert.match(await menu.getByRole('menuitem', { name: /^Copy path/ }).textContent(), /^Copy pathCtrl\+Shift\+C9$/);
        await page.keyboard.press('Escape');
      });

      const notice = page.getByTestId('notice');
      const logOut = async () => {
        await page.locator('.account-button').click();
        await page.getByRole('menuitem', { name: 'Log out' }).click();
        await notice.getByText('Log out', { exact: true }).waitFor();
      };

      await t.test('a notice overlays the view without moving it', async () => {
        const composerBefore = await box(composer);
        await logOut();
        assert.deepEqual(await box(composer), composerBefore);
        await assertFrameFits(page, 'with a notice');
        await notice.getByRole('button', { name: 'Dismiss notice' }).click();
      });

      await t.test('the "Add project" menu shows whole, and a notice stands above a dialog', async () => {
        await page.getByRole('button', { name: 'Add project' }).click();
        const items = page.getByRole('menu', { name: 'Add project' }).getByRole('menuitem');
        assert.equal(await items.count(), 3);
        for (const item of await items.all()) {
          await assertInView(page, item, 'an "Add project" item');
          assert.ok(await hitAtCentre(item), `${await item.textContent()} is covered or clipped`);
        }
        await items.getByText('Open project').click();
        const dialog = page.getByRole('dialog', { name: 'Create project' });
        await dialog.getByPlaceholder('My project').fill('Second matter');
        await dialog.getByPlaceholder('Choose where to create the project').fill(parent);
        await dialog.getByRole('button', { name: 'Create', exact: true }).click();
        const title = notice.getByText('Review step ready');
        await title.waitFor();
        assert.ok(await hitAtCentre(title), 'the notice is under the backdrop');
        assert.ok(await hitAtCentre(dialog.getByRole('button', { name: 'Create', exact: true })), 'the notice covers the dialog');
        await screenshot(page, 'layout-notice-over-dialog.png');
        await page.keyboard.press('Escape');
        await dialog.waitFor({ state: 'detached' });
      });

      await t.test("the collapsed rail's bar covers neither a notice nor the breadcrumb", async () => {
        await logOut();
        await page.getByRole('button', { name: 'Toggle sidebar' }).click();
        const floating = await box(page.locator('.rail-floating'));
        assert.ok(!overlap(floating, await box(notice.locator('strong'))), 'the floating bar covers the notice title');
        assert.ok(!overlap(floating, await box(page.locator('.breadcrumb'))), 'the floating bar covers the breadcrumb');
        await assertFrameFits(page, 'collapsed rail');
        await screenshot(page, 'layout-rail-collapsed.png');
        await page.getByRole('button', { name: 'Toggle sidebar' }).click();
        await notice.getByRole('button', { name: 'Dismiss notice' }).click();
      });

      await t.test('settings space "← Back" from the title, and the terminal fits its pane', async () => {
        await page.locator('.rail-foot').getByRole('button', { name: 'Settings' }).click();
        const back = await box(page.getByRole('button', { name: '← Back' }));
        const heading = await box(page.getByRole('heading', { name: 'Settings', level: 1 }));
        assert.ok(heading.x - (back.x + back.width) >= 8, 'Back touches the title');
        assert.ok(await page.getByRole('button', { name: 'Harnesses' }).locator('svg').count() === 1, 'section icons are drawn');
        await assertFrameFits(page, 'settings');
        await page.getByRole('switch', { name: 'Developer Mode' }).check();
        await page.getByRole('button', { name: '← Back' }).click();

        const screenHeights = [];
        for (const size of [SIZES[0], SIZES[2]]) {
          await page.setViewportSize(size);
          const screen = page.getByTestId('terminal').locator('.terminal-screen');
          const pane = await box(page.getByTestId('inspector'));
          const b = await box(screen);
          assert.ok(b.x >= pane.x && b.x + b.width <= pane.x + pane.width + 0.5 && b.y + b.height <= pane.y + pane.height + 0.5, 'the terminal stays in the inspector');
          screenHeights.push(b.height);
          await assertFrameFits(page, `terminal at ${size.width}x${size.height}`);
        }
        assert.ok(screenHeights[1] > screenHeights[0], `the terminal follows the pane: ${screenHeights}`);
        await screenshot(page, 'layout-terminal.png');
      });

      await t.test('Customize labels its Status and Sort selects apart', async () => {
        await page.getByRole('button', { name: 'Customize' }).click();
        const fields = page.locator('.select-field');
        for (const [i, name] of ['Status', 'Sort'].entries()) {
          const field = fields.nth(i);
          assert.equal(await field.locator('span').textContent(), name);
          const text = await box(field.locator('span'));
          const select = await box(field.locator('select'));
          assert.ok(select.x - (text.x + text.width) >= 4, `${name} runs into its select`);
        }
        assert.deepEqual(shortfalls(await readControls(page)), []);
        for (const size of SIZES) {
          await page.setViewportSize(size);
          await assertFrameFits(page, `customize at ${size.width}x${size.height}`);
          await screenshot(page, `layout-customize-${size.width}x${size.height}.png`);
        }
      });
    });
  });

  it('lets the Table tab reach every column at 1200x800', { timeout: 120_000 }, async () => {
    const parent = path.join(server.home, 'home', 'grid');
    await mkdir(parent, { recursive: true });
    await withPage(async (page) => {
      await page.setViewportSize({ width: 1200, height: 800 });
      await page.goto(server.url);
      await page.getByTestId('library').waitFor();
      await quickStart(page, parent, 'Lizenzportfolio');
      await page.getByTestId('notice').getByRole('button', { name: 'Dismiss notice' }).click();
      await page.getByRole('tablist', { name: 'Workspace views' }).getByRole('tab', { name: 'Table' }).click();
      const tab = page.getByTestId('table-tab');
      await tab.getByText('critical cells confirmed').waitFor();
      const scroller = tab.locator('.table-scroll');
      const room = await page.locator('.centre').evaluate((el) => {
        const style = getComputedStyle(el);
        return el.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
      });
      const area = await box(scroller);
      assert.ok(area.width >= room - 1, `the grid takes the centre's width: ${area.width} of ${room}`);
      const bar = await scroller.evaluate((el) => ({ scrolls: el.scrollWidth > el.clientWidth, thickness: el.offsetHeight - el.clientHeight - 2 }));
      assert.ok(bar.scrolls && bar.thickness > 0, `a visible horizontal scrollbar: ${JSON.stringify(bar)}`);

      const documentHead = tab.getByRole('columnheader', { name: 'Document' });
      for (const name of ['License fees', 'Contract language']) {
        const head = tab.getByRole('columnheader', { name });
        // Brought into view as focus or a search would, the column clears the document column.
        await head.evaluate((el) => el.scrollIntoView({ block: 'nearest', inline: 'nearest' }));
        const b = await box(head);
        const view = await box(scroller);
        assert.ok(b.x >= view.x - 0.5 && b.x + b.width <= view.x + view.width + 0.5, `${name} is in the grid's view`);
        await assertInView(page, head, name);
        // The document column keeps its place while the rest scrolls under it.
        assert.ok(Math.abs((await box(documentHead)).x - view.x) <= 2, 'the document column stays in place');
        assert.ok(!overlap(await box(documentHead), b), `${name} hides under the document column`);
      }
      assert.ok((await scroller.evaluate((el) => el.scrollLeft)) > 0);
      await assertFrameFits(page, 'table');
      await screenshot(page, 'layout-table-1200x800.png');
    });
  });
});
