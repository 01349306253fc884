import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { describe, it } from 'node:test';
import { box, quickStart, screenshot, withPage } from './browser.mjs';
import { serverWithUpdate } from './updates.mjs';

// The offline replay answers runs: the real agent must never be reached.
process.env.TAVRINS_HARNESS_LIVE = '0';

// The page says what the program did: a run started from the new-task
// dialog (by the rail's Create or by Ctrl+N) ends in the page without a
// reload, and an update whose download fails says so, with the reason.
describe('states that tell the truth', { timeout: 180_000 }, () => {
  const app = serverWithUpdate();

  it('follows runs to their end and shows a failed update', { timeout: 150_000 }, async (t) => {
    const parent = path.join(app.server.home, 'home', 'projects');
    await mkdir(parent, { recursive: true });
    await withPage(async (page) => {
      await page.goto(app.server.url);
      await page.getByTestId('library').getByText('Create your first project').waitFor();
      await quickStart(page, parent, 'Akte Roth');

      const starters = [
        ['the rail\'s Create', () => page.getByRole('complementary', { name: 'Sidebar' }).getByRole('button', { name: /^Create/ }).click()],
        ['Ctrl+N', () => page.keyboard.press('Control+N')],
      ];
      for (const [name, open] of starters) {
        await t.test(`a task started from ${name} ends as completed without a reload`, async () => {
          await open();
          const prompt = page.getByLabel('New workspace prompt');
          await prompt.fill(`Summarise the file (${name})`);
          await prompt.press('Enter');
          await page.getByTestId('user-turn').getByText(`Summarise the file (${name})`).waitFor();
          await page.getByTestId('assistant-turn').last().getByText('Added the missing guard clause.').waitFor();
          // Ended: no spinner, no "Generating", and the composer offers a new message again.
          await page.getByRole('img', { name: 'Agent running' }).waitFor({ state: 'detached' });
          assert.equal(await page.getByLabel('Generating').count(), 0);
          assert.equal(
            await page.getByLabel('Run instruction').getAttribute('placeholder'),
            'Ask to make changes, @mention files, run /commands',
          );
          // The reply grew in while the transcript stood at its end: its end is in the centre's view.
          const end = await box(page.getByTestId('assistant-turn').last().getByRole('button', { name: 'Copy message' }));
          const centre = await box(page.locator('.centre'));
          assert.ok(end.y >= centre.y && end.y + end.height <= centre.y + centre.height + 0.5, `the newest turn is out of view: ${JSON.stringify({ end, centre })}`);
        });
      }
      await screenshot(page, 'truth-run-ended.png');

      await t.test('"Update now" shows the failed download and its reason', async () => {
        const prompt = page.getByRole('complementary', { name: 'Update available' });
        await prompt.waitFor();
        await prompt.getByText('99.0.0', { exact: true }).waitFor();
        await prompt.getByRole('button', { name: 'Update now' }).click();
        const notice = page.getByTestId('notice');
        await notice.getByText('Update downloading').waitFor();
        assert.equal(await notice.getByText('Update started').count(), 0);
        await prompt.getByRole('alert').getByText(/^Update failed: .*404/).waitFor();
        await notice.getByText('Update not installed').waitFor();
        await screenshot(page, 'truth-update-failed.png');
      });
    });
  });
});
