import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdir, mkdtemp, readFile, rm } from 'node:fs/promises';
import { createServer } from 'node:https';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, it } from 'node:test';
import { quickStart, screenshot, withPage } from './browser.mjs';
import { startServer } from './server.mjs';

// The offline replay answers runs: the real agent must never be reached.
process.env.TAVRINS_HARNESS_LIVE = '0';

// The page says what the program did: a run started from the new-task
// dialog (by the rail's Create or by Ctrl+N) ends in the page without a
// reload, and an update whose download fails says so, with the reason.
describe('states that tell the truth', { timeout: 180_000 }, () => {
  let server;
  let updates;
  let certs;

  before(async () => {
    // A local update endpoint with its own certificate: the manifest offers a
    // newer version whose package download fails with a 404.
    certs = await mkdtemp(path.join(tmpdir(), 'tavrins-update-'));
    const cert = path.join(certs, 'cert.pem');
    const key = path.join(certs, 'key.pem');
    await promisify(execFile)('openssl', [
      'req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-days', '1',
      '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1', '-addext', 'basicConstraints=critical,CA:TRUE',
      '-keyout', key, '-out', cert,
    ]);
    updates = createServer({ cert: await readFile(cert), key: await readFile(key) }, (req, res) => {
      const base = `https://127.0.0.1:${updates.address().port}`;
      if (req.url === '/stable/latest.json') {
        res.writeHead(200, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify({ version: '99.0.0', notes: 'Faster review', url: `${base}/pkg`, signature: 'c2ln' }));
        return;
      }
      res.writeHead(404);
      res.end();
    });
    await new Promise((resolve) => updates.listen(0, '127.0.0.1', resolve));
    server = await startServer({
      env: {
        TAVRINS_UPDATE_ENDPOINT: `https://127.0.0.1:${updates.address().port}/stable/latest.json`,
        TAVRINS_UPDATE_CA_FILE: cert,
      },
    });
  });

  after(async () => {
    await server?.stop();
    await new Promise((resolve) => (updates ? updates.close(resolve) : resolve()));
    if (certs) await rm(certs, { recursive: true, force: true });
  });

  it('follows runs to their end and shows a failed update', { timeout: 150_000 }, async (t) => {
    const parent = path.join(server.home, 'home', 'projects');
    await mkdir(parent, { recursive: true });
    await withPage(async (page) => {
      await page.goto(server.url);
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
          await page.getByTestId('assistant-turn').last().getByText('Added the missing guard clause.').waitFor({ timeout: 30_000 });
          // Ended: no spinner, no "Generating", and the composer offers a new message again.
          await page.getByRole('status', { name: 'Agent running' }).waitFor({ state: 'detached', timeout: 30_000 });
          assert.equal(await page.getByLabel('Generating').count(), 0);
          assert.equal(
            await page.getByLabel('Run instruction').getAttribute('placeholder'),
            'Ask to make changes, @mention files, run /commands',
          );
        });
      }
      await screenshot(page, 'truth-run-ended.png');

      await t.test('"Update now" shows the failed download and its reason', async () => {
        const prompt = page.getByRole('complementary', { name: 'Update available' });
        await prompt.waitFor({ timeout: 30_000 });
        await prompt.getByText('99.0.0', { exact: true }).waitFor();
        await prompt.getByRole('button', { name: 'Update now' }).click();
        const notice = page.getByTestId('notice');
        await notice.getByText('Update downloading').waitFor();
        assert.equal(await notice.getByText('Update started').count(), 0);
        await prompt.getByRole('alert').getByText(/^Update failed: .*404/).waitFor({ timeout: 30_000 });
        await notice.getByText('Update not installed').waitFor();
        await screenshot(page, 'truth-update-failed.png');
      });
    });
  });
});
