import assert from 'node:assert/strict';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { command, packetButton, post, screenshot, withPage } from './browser.mjs';
import { startServer } from './server.mjs';

const fixtureId = 'interview-to-user-stories.idrena-sample.v1';
const packetId = 'packet-studio-publish-idrena-sample-v1';
const recordPath = 'personal-registry/tavrins/tavrin-transcript-to-stories.json';
const fixedGates = ['Dry-run gate', 'Adversarial check gate', 'Human sign-off gate', 'Capability grant gate'];

// Publishes the studio candidate through the bridge, reviews its packet in
// the page, applies it there and reads the registry record it created.
describe('studio publish', { timeout: 120_000 }, () => {
  let server;

  before(async () => {
    server = await startServer();
  });

  after(async () => {
    await server?.stop();
  });

  it('stages a publish a person reviews and applies into the record file', { timeout: 90_000 }, async () => {
    const source = path.join(server.home, 'home', 'matter');
    await mkdir(source, { recursive: true });
    await writeFile(path.join(source, 'notes.txt'), 'Akte\n');
    const created = await command(server, 'workspace_create', { req: ['ws1', 'Akte Studio', source] });
    assert.ok(created.resolved, JSON.stringify(created));

    const tooLong = await command(server, 'studio_create_from_transcript', { req: ['ws1', null, 'x'] });
    assert.equal(
      tooLong.rejected,
      'invalid args `req` for command `studio_create_from_transcript`: invalid length 3, expected fewer elements in array',
    );
    const candidate = await command(server, 'studio_create_from_transcript', { req: { workspaceId: 'ws1' } });
    const candidateId = candidate.resolved.candidate.candidateId;
    assert.equal(candidateId, `studio-candidate:${fixtureId}`);

    const dryRun = await command(server, 'studio_dry_run', { req: { workspaceId: 'ws1', candidateId } });
    const changelog = 'Erste Ver\u00f6ffentlichung "v1"\tmit \\ Pfad';
    const req = {
      workspaceId: 'ws1',
      candidateId,
      dryRunId: dryRun.resolved.runId,
      adversarialCheckId: `studio-adversarial:${fixtureId}`,
      humanSignoffId: 'human-signoff:local-reviewer',
      capabilityGrantId: 'capability-grant:personal-registry',
      changelog,
    };
    // The raw answer text shows the escaping as it travels.
    const raw = await post(
      server,
      { 'X-Tavrins-Token': server.token },
      { cmd: 'studio_publish_to_personal_registry', args: { req }, window: 'main' },
    );
    assert.equal(raw.status, 200);
    const published = JSON.parse(raw.text).resolved;
    assert.equal(published.reviewPacketId, packetId);
    assert.equal(published.changelog, changelog);
    assert.deepEqual(
      published.checks.map((c) => c.label),
      [...fixedGates, 'TavrinPublishRequest::validate'],
    );

    await withPage(async (page) => {
      await page.goto(server.url);
      await page.getByRole('button', { name: 'Workspaces', exact: true }).click();
      await page.getByTestId('library').getByRole('button', { name: /Akte Studio/ }).click();
      await page.getByRole('tab', { name: 'Review', exact: true }).first().click();
      const packet = page.getByTestId('review-tab').getByTestId('packet').filter({ hasText: packetId });
      await packet.getByText(recordPath).first().waitFor();
      const gate = packet.getByRole('region', { name: 'Correctness gate' });
      for (const name of fixedGates) {
        assert.equal(await gate.getByRole('checkbox', { name }).isChecked(), false, name);
      }
      assert.equal(await gate.getByRole('checkbox', { name: 'TavrinPublishRequest::validate' }).isChecked(), true);
      assert.equal(await gate.getByText('Fixed sample id, not verified').count(), 4);
      // Checked against fixed sample ids only: none of them reads "passed".
      assert.equal(await gate.getByText(/^not verified · /).count(), 4);
      assert.equal(await gate.getByText(/^passed · /).count(), 1);
      await screenshot(page, 'studio-publish-review.png');

      await packetButton(packet, 'Apply').click();
      await packet.getByText('applied', { exact: true }).waitFor();
    });

    const record = JSON.parse(await readFile(path.join(created.resolved.workspace.managedPath, recordPath), 'utf8'));
    assert.deepEqual(Object.keys(record), [...Object.keys(record)].sort());
    assert.equal(record.changelog, changelog);
    assert.equal(record.tavrinId, 'tavrin-transcript-to-stories');
    assert.equal(record.version, '1.0.0');
    assert.equal(record.dryRunId, `studio-dry-run:${fixtureId}`);

    const again = await command(server, 'studio_publish_to_personal_registry', { req });
    assert.deepEqual(again.rejected, { kind: 'conflict' });
  });
});
