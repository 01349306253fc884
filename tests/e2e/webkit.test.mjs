import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { focusFaultsOfParts, focusablePartsInPage, smallTicksInPage } from './a11y.mjs';
import { command, createMatter } from './browser.mjs';
import { repoRoot, startServer } from './server.mjs';
import { webkitMissing, withWebKit } from './webkit.mjs';

process.env.TAVRINS_HARNESS_LIVE = '0';

const axeSource = await readFile(createRequire(path.join(repoRoot, 'ui/package.json')).resolve('axe-core/axe.min.js'), 'utf8');
const missing = await webkitMissing();
if (missing !== null) console.log(`# the WebKitGTK walk is skipped: ${missing}`);

/**
 * Clicks the first element under `selector` whose name (its label, or else
 * its text) is `name`, or begins with it where `prefix`; false while there
 * is none. Run in the page.
 */
function press(selector, name, prefix) {
  const said = (el) => (el.getAttribute('aria-label') ?? el.textContent ?? '').trim().replace(/\s+/g, ' ');
  const el = [...document.querySelectorAll(selector)].find((e) => (prefix ? said(e).startsWith(name) : said(e) === name));
  if (el === undefined) return false;
  el.click();
  return true;
}

function loadAxe(source) {
  if (typeof window.axe !== 'object') {
    const script = document.createElement('script');
    script.textContent = source;
    document.head.appendChild(script);
  }
  return typeof window.axe === 'object';
}

// The walk of the page in the engine the desktop window uses: in the
// library, the workbench, the review packet views and each Settings
// section, everything that takes the focus has a name of its own, and every
// check box and switch is a 24 px target; after Apply the focus is on the
// packet's heading, which names the packet and its new state.
describe('the page in WebKitGTK', { timeout: 240_000 }, () => {
  let server;

  before(async () => {
    if (missing === null) server = await startServer();
  });

  after(async () => {
    await server?.stop();
  });

  it('names what takes the focus in each view', { skip: missing ?? false, timeout: 200_000 }, async (t) => {
    await createMatter(server, 'Akte 1');
    const { actions } = (await command(server, 'tavrin_registry_list', { req: { workspaceId: 'ws1' } })).resolved;
    const { reviewPacketId } = (await command(server, 'tavrin_run', { req: { workspaceId: 'ws1', tavrin: actions[0].tavrin } })).resolved;

    await withWebKit(async (web) => {
      await web.setSize(1366, 768);
      await web.go(server.url);
      await web.waitFor(() => document.querySelector('[data-testid="library"]')?.textContent.includes('Akte 1') === true);
      assert.ok(await web.run(loadAxe, axeSource), 'axe-core did not load');
      const check = async (state) => {
        assert.deepEqual(focusFaultsOfParts(await web.run(focusablePartsInPage)), [], `${state}: what takes the focus`);
        assert.deepEqual(await web.run(smallTicksInPage), [], `${state}: the boxes to tick`);
      };
      const shown = (selector) => web.waitFor((s) => document.querySelector(s) !== null, selector);

      await t.test('the library and the create dialog', async () => {
        await check('the library');
        await web.waitFor(press, 'button', 'New project');
        await shown('[role="dialog"]');
        await check('the create dialog');
        await web.waitFor(press, '[role="dialog"] button', 'Close');
        await web.waitFor(() => document.querySelector('[role="dialog"]') === null);
      });

      await t.test('the workbench, the Review tab, Apply and the changes view', async () => {
        await web.waitFor(press, '[data-testid="library"] button', 'Akte 1', true);
        await shown('[data-testid="workbench"]');
        await check('the workbench');
        await web.waitFor(press, '[aria-label="Workspace views"] [role="tab"]', 'Review');
        await shown('[data-testid="review-tab"] [data-testid="packet"]');
        await check('the Review tab');
        // The matter's one packet, named by its number among the matter's packets.
        await web.waitFor(press, '[data-testid="review-tab"] button', 'Apply packet ', true);
        await web.waitFor((id) => document.activeElement?.dataset.packetHead === id, reviewPacketId);
        const name = await web.run(() => {
          window.axe.setup(document);
          try {
            return window.axe.commons.text.accessibleTextVirtual(window.axe.utils.getNodeFromTree(document.activeElement));
          } finally {
            window.axe.teardown();
          }
        });
        assert.match(name, /^Review packet \d+, applied$/);
        await check('the Review tab after Apply');
        await web.waitFor(press, '[aria-label="Inspector tabs"] [role="tab"]', 'Changes', true);
        await shown('[data-testid="changes-view"]');
        await check('the changes view');
      });

      await t.test('each Settings section', async () => {
        await web.waitFor(press, '[aria-label="Sidebar"] button', 'Settings');
        for (const name of ['General', 'Models', 'Harnesses', 'Privacy', 'Connectors & Tools', 'Policies']) {
          await web.waitFor(press, '[aria-label="Settings sections"] button', name);
          await shown(`[role="region"][aria-label="${name}"]`);
          await check(`Settings › ${name}`);
        }
      });
    });
  });
});
