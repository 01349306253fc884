import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { assertServed, command, packetButton, quickStart, screenshot, withPage } from './browser.mjs';
import { startServer } from './server.mjs';

process.env.TAVRINS_HARNESS_LIVE = '0';

// The Team tab against the real backend: the sample handoff of "Workspace
// F02" opened and accepted into Review, a send for review, pairing up to the
// trusted step, a returned handoff, and the activity in Overview and Timeline.
describe('team tab', { timeout: 150_000 }, () => {
  let server;

  before(async () => {
    server = await startServer();
  });

  after(async () => {
    await server?.stop();
  });

  it('handles the sample handoff and pairing', { timeout: 120_000 }, async (t) => {
    await assertServed(server, [
      'handoff_inbox_list',
      'handoff_open',
      'handoff_accept',
      'handoff_reject',
      'handoff_send_for_review',
      'pairing_begin',
      'pairing_approve',
      'pairing_status',
      'presence_list',
      'activity_list',
      'review_packet_list',
      'workspace_create_quick_start',
    ]);
    const parent = path.join(server.home, 'home', 'projects');
    await mkdir(parent, { recursive: true });

    await withPage(async (page) => {
      await page.goto(server.url);
      await page.getByTestId('library').getByText('Create your first project').waitFor();
      await quickStart(page, parent, 'Workspace F02');
      const tab = page.getByTestId('team-tab');

      await t.test('the Team tab shows the waiting handoff, presence and the pending device', async () => {
        await page.getByRole('tab', { name: 'Team' }).click();
        await tab.getByTestId('handoff-item').getByText('handoff-f02').waitFor();
        await tab.getByText('1 waiting').waitFor();
        await tab.getByText('3 devices').waitFor();
        await tab.getByTestId('presence-device').filter({ hasText: 'Old laptop' }).getByText('offline - last seen 15m ago').waitFor();
        await tab.getByText('Waiting for packet-f02').waitFor();
        const device = tab.getByTestId('pairing-device');
        await device.getByText('Quenna Mac').waitFor();
        await device.getByText('Pending', { exact: true }).waitFor();
        assert.equal(await tab.locator('[aria-current="step"]').innerText(), '4. Host approval');
        await screenshot(page, 'team-tab.png');
      });

      await t.test('an opened handoff is accepted into Review', async () => {
        await tab.getByRole('button', { name: 'Open handoff' }).click();
        await tab.getByText('Validated handoff').waitFor();
        await tab.getByText('Apply accepted changes from Review.').waitFor();
        await tab.getByRole('button', { name: 'Accept handoff' }).click();
        await page.getByTestId('notice').getByText('Its changes are ready for review in the Review tab.').waitFor();
        // Apply refuses a packet with nothing to write; the list says so, and the page shows it.
        const packet = page.getByTestId('review-tab').getByTestId('packet').filter({ hasText: 'packet-f02' });
        await packet.getByRole('heading', { name: /^Review packet \d+, ready for review$/ }).waitFor();
        assert.equal(await packetButton(packet, 'Apply').isDisabled(), true);
        assert.equal(await packetButton(packet, 'Apply selected').isDisabled(), true);
        await packet.getByTestId('apply-blocked').getByText('Apply is unavailable: Nothing to apply').waitFor();
        const listed = await command(server, 'review_packet_list', { req: { unitOfWork: 'workspace-f02', status: null } });
        assert.deepEqual(
          listed.resolved.packets.map((p) => [p.packetId, p.sourceKind, p.status, p.applyBlockedReason]),
          [['packet-f02', 'handoff', 'ready_for_review', 'Nothing to apply']],
        );
        const refused = await command(server, 'review_packet_apply', { req: { packetId: 'packet-f02', groupIds: [] } });
        assert.deepEqual(refused.rejected, { kind: 'gateBlocked' });
        await screenshot(page, 'team-accepted.png');
      });

      await t.test('send for review answers with the information notice', async () => {
        await page.getByRole('tab', { name: 'Team' }).click();
        await tab.getByRole('button', { name: 'Send for review' }).click();
        const notice = page.getByTestId('notice');
        await notice.getByText('Handoff prepared').waitFor();
        await notice.getByText('packet-f02 is waiting for handoff packaging.').waitFor();
      });

      // Pairing keeps no trust: the page says what the pairing status keeps, never "Device trusted" that reverts.
      await t.test('an approval the pairing status does not keep is said as such', async () => {
        await tab.getByRole('button', { name: 'Create invitation' }).click();
        await tab.getByTestId('invitation').getByText('950-271').waitFor();
        await tab.getByTestId('invitation').getByText('pairing-channel-quenna-mac').waitFor();
        await tab.getByRole('button', { name: 'Approve trusted' }).click();
        const notice = page.getByTestId('notice');
        await notice.getByText('Approval not kept').waitFor();
        await notice.getByText('device-quenna-mac was approved, but pairing keeps no device trust: it stays Pending.').waitFor();
        assert.equal(await notice.getByText('Device trusted').count(), 0);
        assert.equal(await tab.locator('[aria-current="step"]').innerText(), '4. Host approval');
        await tab.getByTestId('pairing-device').getByText('Pending', { exact: true }).waitFor();
        await screenshot(page, 'team-approval.png');
      });

      await t.test('a returned handoff the inbox still lists is not called returned', async () => {
        await tab.getByRole('button', { name: 'Open handoff' }).click();
        await tab.getByRole('button', { name: 'Return comments' }).click();
        const notice = page.getByTestId('notice');
        await notice.getByText('Handoff still waiting').waitFor();
        assert.equal(await notice.getByText('Handoff returned').count(), 0);
        await tab.getByText('No handoff open.').waitFor();
        await tab.getByText('1 waiting').waitFor();
      });

      await t.test('Overview and Timeline list the activity', async () => {
        await page.getByRole('tab', { name: 'Overview' }).click();
        const recent = page.getByTestId('recently-new');
        await recent.getByText('3 events').waitFor();
        await recent.getByText('Quenna Mac is waiting for packet-f02').waitFor();
        await page.getByRole('tab', { name: 'Timeline' }).click();
        await page.getByTestId('timeline').getByRole('button', { name: 'Refresh' }).click();
        await page.getByTestId('timeline-activity').getByText('Team view current at cursor-b29-current').waitFor();
        assert.equal(await page.getByTestId('timeline-activity').count(), 3);
        await screenshot(page, 'team-timeline.png');
      });

      await t.test('another project has no handoff waiting', async () => {
        await page.getByRole('button', { name: 'Workspaces' }).click();
        await quickStart(page, parent, 'Other matter');
        await page.getByRole('tab', { name: 'Team' }).click();
        await tab.getByText('No handoffs are waiting.').waitFor();
        await tab.getByText('No handoff open.').waitFor();
      });
    });
  });
});
