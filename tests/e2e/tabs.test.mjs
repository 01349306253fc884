import assert from 'node:assert/strict';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { command, createMatter, withPage } from './browser.mjs';
import { PATIENCE_MS } from './patience.mjs';
import { startServer } from './server.mjs';

const TABS = 12;
const CALLS = TABS;

/** Waits until the rail's runtime pill of `page` reads `text`. */
const pillSays = (page, text) =>
  page.getByRole('complementary', { name: 'Sidebar' }).locator('.pill', { hasText: text }).first().waitFor();

/**
 * `count` listings of the workspaces from `page` at once, as the page's
 * bridge makes its calls: the milliseconds until the last is answered, or
 * the call's failure. A call that no connection is free for waits here, and
 * the patience ends the wait.
 */
const callsAnswered = (page, count) =>
  page.evaluate(async ({ count, patienceMs }) => {
    const token = new URLSearchParams(location.hash.slice(1)).get('token');
    const call = async () => {
      const response = await fetch('/__bridge/invoke', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Tavrins-Token': token },
        body: JSON.stringify({ cmd: 'workspace_list', args: null, window: 'main' }),
        signal: AbortSignal.timeout(patienceMs),
      });
      if (!('resolved' in (await response.json()))) throw new Error('the listing was refused');
    };
    const started = performance.now();
    await Promise.all(Array.from({ length: count }, call));
    return performance.now() - started;
  }, { count, patienceMs: PATIENCE_MS });

/** The slowest of `rounds` rounds of `round()`, after one to warm the connections. */
async function slowest(round, rounds = 3) {
  await round();
  let worst = 0;
  for (let i = 0; i < rounds; i += 1) worst = Math.max(worst, await round());
  return worst;
}

/** Waits until every one of `pages` lists the matter `name`, brought by an event (no Refresh is pressed). */
const everyTabLists = (pages, name) =>
  Promise.all(pages.map((p) => p.getByTestId('library').getByText(name, { exact: true }).first().waitFor()));

// A person who opens a tab of the page per matter: the browser opens six
// connections to one host at most, so the tabs must not each hold one for
// their events. Twelve tabs of one browser on one program answer their
// calls as one tab does, hear the program's events, and each says the
// program's stop and its start again.
describe('many tabs on one program', { timeout: 300_000 }, () => {
  let home;
  let server;

  before(async () => {
    home = await mkdtemp(path.join(tmpdir(), 'tavrins-e2e-'));
    server = await startServer({ home });
    await createMatter(server, 'Akte Lindqvist');
  });

  after(async () => {
    await server?.stop();
    if (home) await rm(home, { recursive: true, force: true });
  });

  it('answers, tells and follows the program in every tab', { timeout: 280_000 }, async (t) => {
    await withPage(async (first) => {
      const context = first.context();
      await first.goto(server.url);
      await pillSays(first, 'Local runtime ready');
      // The calls of one tab at once, as many as the tabs below make together.
      const oneTab = await slowest(() => callsAnswered(first, CALLS));

      const pages = [first];
      for (let i = 1; i < TABS; i += 1) {
        const page = await context.newPage();
        await page.goto(server.url);
        await pillSays(page, 'Local runtime ready');
        pages.push(page);
      }
      const source = path.join(server.home, 'home', 'matter');

      await t.test(`a call from each of ${TABS} tabs is answered as soon as ${CALLS} calls from one tab`, async (t) => {
        const manyTabs = await slowest(async () => Math.max(...(await Promise.all(pages.map((p) => callsAnswered(p, 1))))));
        t.diagnostic(`${TABS} tabs: ${manyTabs.toFixed(1)} ms; one tab: ${oneTab.toFixed(1)} ms`);
        // A generous bound, with a floor for the few milliseconds either takes on a quiet machine.
        assert.ok(manyTabs <= 5 * Math.max(oneTab, 40), `${TABS} tabs took ${manyTabs.toFixed(0)} ms for a call each, one tab ${oneTab.toFixed(0)} ms for ${CALLS} calls`);
      });

      await t.test('an event of the program reaches every tab, also once the tab that held the stream is closed', async () => {
        assert.ok((await command(server, 'workspace_create', { req: ['ws2', 'Akte Nordlicht', source] })).resolved);
        await everyTabLists(pages, 'Akte Nordlicht');
        // The first tab opened the one stream; another takes it over. An
        // event sent before the new stream is open is missed, as while a
        // stream reconnects, so the next one waits for it.
        const reopened = Promise.any(pages.slice(1).map((p) => p.waitForResponse((r) => r.url().includes('/__bridge/events'))));
        await pages.shift().close();
        assert.equal((await reopened).status(), 200);
        assert.ok((await command(server, 'workspace_create', { req: ['ws3', 'Akte Weber', source] })).resolved);
        await everyTabLists(pages, 'Akte Weber');
      });

      await t.test('a stop is said in every tab', async () => {
        await server.stop();
        await Promise.all(pages.map((p) => pillSays(p, 'Local runtime stopped')));
      });

      await t.test('a start again is found by every tab, which takes the new address with its events', async () => {
        server = await startServer({ home, port: server.port });
        await Promise.all(pages.map((p) => pillSays(p, 'Local runtime restarted')));
        for (const page of pages) await page.goto(server.url);
        await Promise.all(pages.map((p) => pillSays(p, 'Local runtime ready')));
        assert.ok((await command(server, 'workspace_create', { req: ['ws4', 'Akte Brandt', source] })).resolved);
        await everyTabLists(pages, 'Akte Brandt');
      });
    });
  });
});
