import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { assertFrameFits, box, quickStart, screenshot, withPage } from './browser.mjs';
import { startServer } from './server.mjs';

process.env.TAVRINS_HARNESS_LIVE = '0';

const NAME = 'Akte Brandauer gegen Seewald Immobilien';

// A 1280x720 screen at 150 %, a 1280x800 screen at 175 %, and a laptop's 1366x768.
const WINDOWS = [
  { width: 853, height: 480, deviceScaleFactor: 1.5, low: true },
  { width: 731, height: 457, deviceScaleFactor: 1.75, low: true },
  { width: 1366, height: 768, deviceScaleFactor: 1, low: false },
];

const TABS = ['Overview', 'Vault', 'Review', 'Tasks', 'Timeline', 'Context', 'Team', 'Table'];

// The share of the window the view's own content must keep.
const CONTENT_SHARE = 0.4;

/**
 * The height the view's own content has, the part of the centre below the
 * view tabs, with the centre scrolled to its top as a view opens.
 */
function contentHeight(page) {
  return page.evaluate(() => {
    const centre = document.querySelector('.centre');
    centre.scrollTop = 0;
    const tabs = document.querySelector('[role="tablist"][aria-label="Workspace views"]');
    return centre.getBoundingClientRect().bottom - tabs.getBoundingClientRect().bottom;
  });
}

/** The distinct line tops of the elements `selector` matches. */
const lineTops = (page, selector) =>
  page.locator(selector).evaluateAll((els) => [...new Set(els.map((el) => Math.round(el.getBoundingClientRect().top)))]);

const lineHeight = (locator) => locator.evaluate((el) => parseFloat(getComputedStyle(el).lineHeight));

// In each workbench tab, with a notice shown (and in Overview the composer),
// the view's own content keeps 40 % of a low window's height: the heading,
// the tab row, the notice and the composer's field take less room there.
describe('the workbench in a low window', { timeout: 300_000 }, () => {
  let server;

  before(async () => {
    server = await startServer();
  });

  after(async () => {
    await server?.stop();
  });

  it('keeps 40 % of the height for the view in every tab', { timeout: 280_000 }, async (t) => {
    const parent = path.join(server.home, 'home', 'projects');
    await mkdir(parent, { recursive: true });
    await withPage(async (page) => {
      await page.goto(server.url);
      await page.getByTestId('library').getByText('Create your first project').waitFor();
      await quickStart(page, parent, NAME);
    });

    for (const { low, ...size } of WINDOWS) {
      const label = `${size.width}x${size.height}`;
      await t.test(`at ${label} (${size.deviceScaleFactor * 100} %)`, async (t) => {
        await withPage(
          async (page) => {
            await page.setViewportSize({ width: size.width, height: size.height });
            const thrown = [];
            page.on('pageerror', (error) => thrown.push(error.message));
            await page.goto(server.url);
            await page.getByTestId('library').getByRole('button', { name: new RegExp(NAME) }).first().click();
            await page.getByTestId('workbench').waitFor();
            const notice = page.getByTestId('notice');
            const views = page.getByRole('tablist', { name: 'Workspace views' });

            for (const name of TABS) {
              await t.test(`the ${name} tab`, async (tab) => {
                await views.getByRole('tab', { name }).click();
                if (name === 'Table') await page.getByTestId('table-tab').getByText('critical cells confirmed').waitFor();
                // A notice belongs to the tab it was said on: each tab is measured with one of its own.
                await page.locator('.account-button').click();
                await page.getByRole('menuitem', { name: 'Log out' }).click();
                await notice.getByText('Log out', { exact: true }).waitFor();
                assert.equal(await notice.count(), 1, 'the notice is shown');
                if (name === 'Overview') await page.getByTestId('composer').waitFor();
                const content = await contentHeight(page);
                await screenshot(page, `lowwindow-${label}-${name.toLowerCase()}.png`);
                tab.diagnostic(`content ${Math.round(content)} px of ${size.height} (${Math.round((100 * content) / size.height)} %)`);
                assert.ok(
                  content >= CONTENT_SHARE * size.height,
                  `the ${name} view keeps ${Math.round(content)} px of ${size.height} (${Math.round((100 * content) / size.height)} %)`,
                );
                await assertFrameFits(page, `${name} at ${label}`);
              });
            }

            await t.test('the heading and the tab row keep one line each', async () => {
              const head = page.locator('.entity > .view-head');
              const heading = head.getByRole('heading', { level: 2 });
              const lines = (await box(head)).height / (await lineHeight(heading));
              if (low) assert.ok(lines < 1.5, `the heading takes ${lines.toFixed(1)} lines`);
              assert.equal((await lineTops(page, '.entity > .tabs [role="tab"]')).length, 1, 'the view tabs wrap');
              // A name cut to its line is whole in its title.
              assert.equal(await heading.getAttribute('title'), NAME);
            });

            await t.test("the composer's field keeps two lines until it takes the focus", async () => {
              await views.getByRole('tab', { name: 'Overview' }).click();
              const field = page.getByLabel('Run instruction');
              const shut = (await box(field)).height;
              const perLine = await lineHeight(field);
              if (low) assert.ok(shut <= 2 * perLine + 10, `the idle field is ${shut} px tall`);
              await field.focus();
              const open = (await box(field)).height;
              if (low) assert.ok(open > shut, 'the field does not grow as it takes the focus');
              else assert.equal(open, shut, 'the field changes its height in a window that has room');
              await field.blur();
            });

            await t.test("the rail's top entries stay clear of its top bar when it is scrolled", async () => {
              const rail = page.getByRole('complementary', { name: 'Sidebar' });
              await rail.evaluate((el) => {
                el.scrollTop = el.scrollHeight;
              });
              for (const entry of [rail.locator('.account-button'), rail.locator('.rail-nav .nav-item').first()]) {
                // As the keyboard reaches it: focused, and so scrolled into view.
                await entry.focus();
                const clear = await entry.evaluate((el) => {
                  const b = el.getBoundingClientRect();
                  const bar = el.closest('.rail').querySelector('.rail-top').getBoundingClientRect();
                  const hits = [0.15, 0.5, 0.85].map((f) => {
                    const hit = document.elementFromPoint(b.x + b.width / 2, b.y + b.height * f);
                    return hit !== null && el.contains(hit);
                  });
                  return { below: b.top >= bar.bottom - 0.5, hits };
                });
                assert.deepEqual(clear, { below: true, hits: [true, true, true] }, `${await entry.textContent()} lies under the rail's top bar`);
              }
              await page.keyboard.press('Shift');
              await screenshot(page, `lowwindow-${label}-rail.png`);
            });

            assert.deepEqual(thrown, [], 'the page threw');
          },
          { deviceScaleFactor: size.deviceScaleFactor },
        );
      });
    }
  });
});
