import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { command, createMatter, packetButton, withPage } from './browser.mjs';
import { startServer } from './server.mjs';

process.env.TAVRINS_HARNESS_LIVE = '0';

/**
 * Holds the page's calls of the named commands until `release(name)`;
 * `reached(name)` resolves once such a call is waiting.
 */
async function holdCalls(page) {
  const gates = new Map();
  await page.route('**/__bridge/invoke', async (route) => {
    const gate = gates.get(route.request().postDataJSON()?.cmd);
    if (gate !== undefined) {
      gate.arrived();
      await gate.open;
    }
    await route.continue();
  });
  return {
    hold(name) {
      const gate = {};
      gate.open = new Promise((resolve) => (gate.release = resolve));
      gate.here = new Promise((resolve) => (gate.arrived = resolve));
      gates.set(name, gate);
    },
    reached: (name) => gates.get(name).here,
    release(name) {
      gates.get(name).release();
      gates.delete(name);
    },
  };
}

/** The reason every shut control of the page gives: its title and the text it is described by. */
const shutReasons = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('button:disabled, button[aria-disabled="true"], input:disabled, select:disabled')].map((el) => {
      const described = (el.getAttribute('aria-describedby') ?? '').split(/\s+/).map((id) => document.getElementById(id)?.textContent ?? '');
      return `${el.getAttribute('aria-label') || el.textContent.trim()}: ${[el.title, ...described].join(' ').trim()}`;
    }),
  );

// While a packet action runs (its command, then the load that follows it),
// the runtime answers: every shut button says what keeps it shut, and none
// that the runtime is not ready.
describe('packet buttons while an action runs', { timeout: 120_000 }, () => {
  let server;

  before(async () => {
    server = await startServer();
  });

  after(async () => {
    await server?.stop();
  });

  it('give the running action as their reason, never the runtime', { timeout: 100_000 }, async () => {
    await createMatter(server, 'Akte 1');
    const { actions } = (await command(server, 'tavrin_registry_list', { req: { workspaceId: 'ws1' } })).resolved;
    const ran = await command(server, 'tavrin_run', { req: { workspaceId: 'ws1', tavrin: actions[0].tavrin } });
    const { reviewPacketId } = ran.resolved;

    await withPage(async (page) => {
      const calls = await holdCalls(page);
      await page.goto(server.url);
      await page.getByTestId('library').getByRole('button', { name: /Akte 1/ }).first().click();
      await page.getByRole('tablist', { name: 'Workspace views' }).getByRole('tab', { name: 'Review', exact: true }).click();
      const packet = page.getByTestId('review-tab').getByTestId('packet').filter({ hasText: reviewPacketId });
      const steps = [
        ['Apply', 'review_packet_apply', 'Applying', 'A packet is being applied; wait until it finishes.', 'Review applied'],
        ['Discard', 'review_packet_discard', 'Discarding', 'A packet is being discarded; wait until it finishes.', 'Review discarded'],
      ];
      for (const [action, name, busyLabel, busyReason, notice] of steps) {
        calls.hold(name);
        calls.hold('workspace_list');
        await packetButton(packet, action).click();
        await calls.reached(name);
        await packetButton(packet, busyLabel).waitFor();
        // The command runs, then the load after it: in both, the shut buttons name the action.
        for (const phase of ['the command', 'the load after it']) {
          const reasons = await shutReasons(page);
          assert.deepEqual(reasons.filter((r) => /runtime is not ready/i.test(r)), [], `during ${action}, ${phase}`);
          const buttons = ['Apply selected', action === 'Apply' ? 'Discard' : 'Apply', busyLabel];
          for (const button of buttons) {
            assert.equal(await packetButton(packet, button).getAttribute('title'), busyReason, `${button} during ${action}, ${phase}`);
          }
          if (phase === 'the command') {
            calls.release(name);
            await calls.reached('workspace_list');
          }
        }
        calls.release('workspace_list');
        await page.getByTestId('notice').getByText(notice).waitFor();
      }
    });
  });
});
