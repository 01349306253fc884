import assert from 'node:assert/strict';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { command, createMatter, settled, withPage } from './browser.mjs';
import { startServer } from './server.mjs';

const MATTER = 'Akte Lindqvist';
const SAMPLE_NAMES = ['Sample workspace', 'Onboarding notes', 'Quarterly review'];

/** Waits until both runtime pills, the rail's and the library header's, read `text`. */
async function pillsSay(page, text) {
  for (const where of [page.getByRole('complementary', { name: 'Sidebar' }), page.getByTestId('library')]) {
    await where.locator('.pill', { hasText: text }).first().waitFor();
  }
}

/** The names the library lists, and whether any sample row is among them. */
async function assertMattersKept(page, what) {
  const library = page.getByTestId('library');
  await library.getByText(MATTER, { exact: true }).first().waitFor();
  for (const name of SAMPLE_NAMES) assert.equal(await page.getByText(name, { exact: true }).count(), 0, `${what}: the sample row "${name}" appeared`);
}

/** Presses the library's Refresh and waits until its listing has failed. */
async function refreshFails(page) {
  const failed = page.waitForEvent('requestfailed', { predicate: (r) => r.url().includes('/__bridge/invoke') });
  await page.getByTestId('library').getByRole('button', { name: 'Refresh', exact: true }).click();
  await failed;
  // The load's other calls fail too: the page has shown what it makes of them once it settles.
  await settled(page);
}

// The page while the program behind it goes away and comes back: it says so,
// its pills too, it keeps the person's matters, never puts sample data in
// their place, and finds the program again.
describe('the bridge lost and found', { timeout: 200_000 }, () => {
  let home;
  let server;

  before(async () => {
    home = await mkdtemp(path.join(tmpdir(), 'tavrins-e2e-'));
    server = await startServer({ home });
    await createMatter(server, MATTER);
  });

  after(async () => {
    await server?.stop();
    if (home) await rm(home, { recursive: true, force: true });
  });

  it('says a stopped and a restarted program, keeps the matters, and takes the new address', { timeout: 180_000 }, async (t) => {
    await withPage(async (page) => {
      await page.goto(server.url);
      await pillsSay(page, 'Local runtime ready');
      await assertMattersKept(page, 'at the start');
      const notice = page.getByTestId('notice');

      await t.test('a program out of reach is said as stopped, and found again when it answers', async () => {
        // The calls reach nothing while the program itself stays up, so it
        // comes back under the same token.
        await page.route('**/__bridge/invoke', (route) => route.abort('connectionrefused'));
        await refreshFails(page);
        await pillsSay(page, 'Local runtime stopped');
        await notice.getByText('Local runtime stopped').waitFor();
        await assertMattersKept(page, 'while out of reach');
        await page.unroute('**/__bridge/invoke');
        await notice.getByText('Local runtime back').waitFor();
        await pillsSay(page, 'Local runtime ready');
        await assertMattersKept(page, 'once found again');
      });

      await t.test('a program that stops is said as stopped without a click, and Refresh keeps the matters', async () => {
        await server.stop();
        await pillsSay(page, 'Local runtime stopped');
        await notice.getByText('Local runtime stopped').waitFor();
        assert.match(await notice.textContent(), /Start tavrins again/);
        await refreshFails(page);
        await pillsSay(page, 'Local runtime stopped');
        await assertMattersKept(page, 'after Refresh with the program stopped');
        assert.doesNotMatch(await notice.textContent(), /Preview data|Failed to fetch/);
      });

      await t.test('the program started again is found, and its old token is said as a restart', async () => {
        const old = server.url;
        server = await startServer({ home, port: server.port });
        assert.notEqual(server.url, old, 'the program kept its token across a start');
        await pillsSay(page, 'Local runtime restarted');
        await notice.getByText('Local runtime restarted').waitFor();
        assert.match(await notice.textContent(), /started again.*new address/);
        // A click says the restart, not the bare status code.
        await page.getByTestId('library').getByRole('button', { name: 'Refresh', exact: true }).click();
        await settled(page);
        assert.doesNotMatch(await notice.textContent(), /HTTP 401/);
        await assertMattersKept(page, 'with the old token');
      });

      await t.test('the new address is taken without a reload, with its events', async () => {
        await page.evaluate(() => {
          window.__sameDocument = true;
        });
        await page.goto(server.url);
        await notice.getByText('Local runtime back').waitFor();
        await pillsSay(page, 'Local runtime ready');
        assert.equal(await page.evaluate(() => window.__sameDocument === true), true, 'the page was loaded again');
        await assertMattersKept(page, 'under the new token');
        // The event stream follows the new token: a matter made elsewhere is listed without a Refresh.
        const source = path.join(server.home, 'home', 'matter');
        const created = await command(server, 'workspace_create', { req: ['ws2', 'Akte Nordlicht', source] });
        assert.ok(created.resolved, JSON.stringify(created));
        await page.getByTestId('library').getByText('Akte Nordlicht', { exact: true }).first().waitFor();
        // The restart that was found again is no longer an alert.
        assert.equal((await page.getByTestId('live-alert').textContent()).trim(), '');
      });

      await t.test('a program started on another port is said to be found at the address it printed, where the page works', async () => {
        const old = server;
        await old.stop();
        await notice.getByText('Local runtime stopped').waitFor();
        server = await startServer({ home });
        assert.notEqual(server.origin, old.origin, 'the program came back at the same address');
        // A few askings at the old address find nothing; then the page says where the new one is.
        await notice.getByText('Local runtime not found here').waitFor();
        const text = await notice.textContent();
        assert.match(text, /on the line it printed at its start \("tavrins: serving http:\/\/127\.0\.0\.1:…"\)/);
        assert.match(text, /the page opened from it works/);
        assert.doesNotMatch(text, /finds it when it is back/);
        await pillsSay(page, 'Local runtime stopped');
        await assertMattersKept(page, 'while the program serves elsewhere');
        await page.goto(server.url);
        await pillsSay(page, 'Local runtime ready');
        await assertMattersKept(page, 'at the new address');
      });
    });
  });
});
