import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { createMatter, withPage } from './browser.mjs';
import { startServer } from './server.mjs';

process.env.TAVRINS_HARNESS_LIVE = '0';

// The landmarks of a whole page, which a screen reader names by their role alone.
const PAGE_LANDMARKS = new Set(['banner', 'contentinfo']);

/** The open dialog as Chromium's accessibility tree gives it: its name, its description and the page-wide landmarks in it. */
async function dialogAsRead(page) {
  const cdp = await page.context().newCDPSession(page);
  try {
    const { nodes } = await cdp.send('Accessibility.getFullAXTree');
    const byId = new Map(nodes.map((n) => [n.nodeId, n]));
    const dialog = nodes.find((n) => !n.ignored && n.role?.value === 'dialog');
    assert.ok(dialog, 'no dialog in the accessibility tree');
    const landmarks = [];
    const walk = (node) => {
      if (!node.ignored && PAGE_LANDMARKS.has(node.role?.value)) landmarks.push(node.role.value);
      for (const id of node.childIds ?? []) if (byId.has(id)) walk(byId.get(id));
    };
    walk(dialog);
    const text = (value) => String(value ?? '').replace(/\s+/g, ' ').trim();
    return { name: text(dialog.name?.value), description: text(dialog.description?.value), landmarks };
  } finally {
    await cdp.detach();
  }
}

// A dialog is read as its title, then what it is about as a sentence of its
// own, and nothing in it is read as a bare landmark of the page.
describe('dialogs as a screen reader reads them', { timeout: 120_000 }, () => {
  let server;

  before(async () => {
    server = await startServer();
    await createMatter(server, 'Akte 1');
  });

  after(async () => {
    await server?.stop();
  });

  it('name each dialog by its title and describe it by its text, with no landmark inside', { timeout: 100_000 }, async () => {
    await withPage(async (page) => {
      await page.goto(server.url);
      const cases = [
        {
          open: () => page.getByRole('button', { name: 'New project' }).click(),
          name: 'Create project',
          description: 'Create a local starter project. Your work stays on this device.',
        },
        {
          open: async () => {
            await page.getByTestId('library').getByRole('button', { name: /^Akte 1 / }).click();
            await page.getByRole('button', { name: 'Workspace actions' }).click();
            await page.getByRole('menuitem', { name: 'Restore…' }).click();
          },
          name: 'Restore workspace',
          description:
            'Restore Akte 1 to its first local recovery point. A new recovery point is recorded first. Current files in this workspace will change. Review packets stay gated.',
        },
      ];
      for (const { open, name, description } of cases) {
        await open();
        await page.getByRole('dialog', { name }).waitFor();
        assert.deepEqual(await dialogAsRead(page), { name, description, landmarks: [] });
        await page.keyboard.press('Escape');
        await page.getByRole('dialog').waitFor({ state: 'detached' });
      }
    });
  });
});
