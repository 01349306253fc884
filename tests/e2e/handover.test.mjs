import assert from 'node:assert/strict';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { command, withPage } from './browser.mjs';
import { startServer } from './server.mjs';

const TABS = 8;

/** Waits until the rail's runtime pill of `page` reads `text`. */
const pillSays = (page, text) =>
  page.getByRole('complementary', { name: 'Sidebar' }).locator('.pill', { hasText: text }).first().waitFor();

/** Ends the tab that holds the stream, as a person closes it or as its renderer dies. */
const endings = [
  { how: 'closed', end: (page) => page.close() },
  {
    how: 'crashed',
    end: async (page) => {
      const cdp = await page.context().newCDPSession(page);
      const crashed = page.waitForEvent('crash');
      // The renderer dies before it could answer the call.
      void cdp.send('Page.crash').catch(() => undefined);
      await crashed;
    },
  },
];

// The tabs of one browser share one event stream, held by one of them. When
// that tab goes, another opens the stream in its place, and an event the
// program sends in between reaches no tab: each tab loads its lists afresh
// once the stream is open again, so a matter made at that moment is listed
// in every tab all the same.
describe('a matter made while the event stream passes to another tab', { timeout: 300_000 }, () => {
  let server;
  let source;

  before(async () => {
    server = await startServer();
    source = path.join(server.home, 'home', 'matter');
    await mkdir(source, { recursive: true });
    await writeFile(path.join(source, 'notes.txt'), 'Akte\n');
    assert.ok((await command(server, 'workspace_create', { req: ['ws0', 'Akte Lindqvist', source] })).resolved);
  });

  after(async () => {
    await server?.stop();
  });

  for (const [i, { how, end }] of endings.entries()) {
    it(`is listed in every other tab when the holding tab is ${how}`, { timeout: 120_000 }, async () => {
      await withPage(async (holder) => {
        const context = holder.context();
        // The first tab is alone when it asks for the stream, so it holds it.
        const streamOpen = holder.waitForResponse((r) => r.url().includes('/__bridge/events'));
        await holder.goto(server.url);
        await pillSays(holder, 'Local runtime ready');
        await streamOpen;
        const others = [];
        for (let t = 1; t < TABS; t += 1) {
          const page = await context.newPage();
          await page.goto(server.url);
          await pillSays(page, 'Local runtime ready');
          await page.getByTestId('library').getByText('Akte Lindqvist', { exact: true }).first().waitFor();
          others.push(page);
        }

        // The next holder's stream opens only once the matter is made, so
        // that the program's event of it is sent while no stream is open.
        let made;
        const matterMade = new Promise((resolve) => (made = resolve));
        await context.route('**/__bridge/events**', async (route) => {
          await matterMade;
          await route.continue().catch(() => undefined);
        });
        const name = `Akte Nordlicht ${i + 1}`;
        await end(holder);
        const created = await command(server, 'workspace_create', { req: [`ws${i + 1}`, name, source] });
        assert.ok(created.resolved, JSON.stringify(created));
        made();
        // Each tab is waited for until it lists the matter; only one that
        // never does is named, once the patience is over.
        const missing = [];
        await Promise.all(
          others.map((page, t) =>
            page
              .getByTestId('library')
              .getByText(name, { exact: true })
              .first()
              .waitFor()
              .catch(() => missing.push(`tab ${t + 2}`)),
          ),
        );
        assert.deepEqual(missing, [], `${name} is never listed in ${missing.join(', ')}`);
      });
    });
  }
});
