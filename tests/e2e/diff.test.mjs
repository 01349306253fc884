// A packet's diff as a reader meets it: the program sends a file's change as
// one hunk of its whole old and new text, and the page shows the lines that
// were kept as context beside the ones added, in the Review tab and in the
// changes view, clean by axe.
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { axeFaults } from './a11y.mjs';
import { quickStart, withPage } from './browser.mjs';
import { startServer } from './server.mjs';

process.env.TAVRINS_HARNESS_LIVE = '0';

const opening = ['Sehr geehrte Damen und Herren,', '', 'anbei die Unterlagen zur Akte.'];
const added = ['Die Frist endet am 30. Juni.', 'Bitte bestätigen Sie den Eingang.', 'Der Termin bleibt bestehen.'];
const closing = 'Mit freundlichen Grüßen';
const text = (lines) => `${lines.join('\n')}\n`;

/** A packet of `workspaceId` that adds three lines to a letter, as the program lists one. */
function letterPacket(workspaceId) {
  return {
    packetId: 'pk-letter-1',
    status: 'ready_for_review',
    sourceKind: 'tavrin_run',
    workspaceId,
    baseCheckpointId: 'initial',
    currentCheckpointId: 'initial',
    stale: false,
    applyBlockedReason: null,
    applyBlockedCode: null,
    appliedGroupIds: [],
    groupedChanges: [{ groupId: 'letter', title: 'Reply letter', summary: 'Three sentences added', changeCount: 3, targets: ['letter.txt'] }],
    checks: [],
    conflicts: [],
    fileDiffs: [
      {
        path: 'letter.txt',
        groupIds: ['letter'],
        hunks: [{ oldStart: 1, oldLen: 4, newStart: 1, newLen: 7, oldExists: true, newExists: true, oldText: text([...opening, closing]), newText: text([...opening, ...added, closing]) }],
      },
    ],
  };
}

/** Each run of a hunk as shown: its label and its text. */
const runsOf = (hunk) =>
  hunk.locator('pre').evaluateAll((pres) => pres.map((pre) => ({ label: pre.previousElementSibling?.textContent?.trim() ?? '', text: pre.textContent })));

describe('a diff of three added lines', { timeout: 120_000 }, () => {
  let server;

  before(async () => {
    server = await startServer();
  });

  after(async () => {
    await server?.stop();
  });

  it('shows the kept lines as context, never as removed and added again', { timeout: 100_000 }, async (t) => {
    const parent = path.join(server.home, 'home', 'projects');
    await mkdir(parent, { recursive: true });
    await withPage(async (page) => {
      await page.setViewportSize({ width: 1366, height: 900 });
      await page.goto(server.url);
      await page.getByTestId('library').waitFor();
      await quickStart(page, parent, 'Akte Brief');
      // The program's listing, with the letter's packet added for the new matter (its id made from its name).
      await page.route('**/__bridge/invoke', async (route) => {
        if (route.request().postDataJSON()?.cmd !== 'review_packet_list') return route.continue();
        const response = await route.fetch();
        const body = await response.json();
        body.resolved.packets = [...body.resolved.packets, letterPacket('akte-brief')];
        return route.fulfill({ response, json: body });
      });
      // A full load brings the listing: the library's Refresh.
      const rail = page.getByRole('complementary', { name: 'Sidebar' });
      await rail.getByRole('button', { name: 'Workspaces', exact: true }).click();
      await page.getByTestId('library').getByRole('button', { name: 'Refresh' }).click();
      await page.getByTestId('library').getByRole('button', { name: /^Akte Brief/ }).click();
      await page.getByRole('tablist', { name: 'Workspace views' }).getByRole('tab', { name: 'Review' }).click();
      const packet = page.getByTestId('review-tab').getByTestId('packet');
      await packet.getByRole('heading', { name: 'Review packet 1, ready for review' }).waitFor();

      await t.test('in the Review tab', async () => {
        assert.deepEqual(await runsOf(packet.locator('.hunk')), [
          { label: 'Unchanged', text: opening.join('\n') },
          { label: '+ Added', text: added.join('\n') },
          { label: 'Unchanged', text: closing },
        ]);
        assert.match(await packet.textContent(), /From a tavrin run · Akte Brief/);
        assert.deepEqual(await axeFaults(page), []);
      });

      await t.test('in the changes view, each line with its sign', async () => {
        await page.getByRole('tablist', { name: 'Inspector tabs' }).getByRole('tab', { name: /^Changes/ }).click();
        const view = page.getByTestId('changes-view');
        await view.getByRole('heading', { name: 'Changes of packet 1, ready for review' }).waitFor();
        assert.deepEqual(await runsOf(view.locator('.hunk')), [
          { label: 'Unchanged', text: opening.map((l) => `  ${l}`).join('\n') },
          { label: '+ Added', text: added.map((l) => `+ ${l}`).join('\n') },
          { label: 'Unchanged', text: `  ${closing}` },
        ]);
        // The badge counts what the diff shows.
        assert.match(await view.locator('.file-change').first().textContent(), /\+3-0/);
        assert.deepEqual(await axeFaults(page), []);
      });
    });
  });
});
