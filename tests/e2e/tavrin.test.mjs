import assert from 'node:assert/strict';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { command } from './browser.mjs';
import { startServer } from './server.mjs';

const tavrin = { tavrinId: 'tavrin-transcript-to-stories', version: { major: 1, minor: 0, patch: 0 } };
const storiesPath = 'tavrin-runs/idrena/user-stories.json';

// Runs the built-in tavrin against a real workspace and takes its packet
// through list, apply and discard over the serve front door.
describe('tavrin run', { timeout: 90_000 }, () => {
  let server;

  before(async () => {
    server = await startServer();
  });

  after(async () => {
    await server?.stop();
  });

  it('stages one packet whose apply writes the stories and whose discard takes them back', { timeout: 60_000 }, async () => {
    const source = path.join(server.home, 'home', 'matter');
    await mkdir(source, { recursive: true });
    await writeFile(path.join(source, 'notes.txt'), 'Akte\n');
    const created = await command(server, 'workspace_create', { req: ['ws1', 'Matter', source] });
    assert.ok(created.resolved, JSON.stringify(created));

    for (const workspaceId of ['', 'ws1']) {
      const listed = await command(server, 'tavrin_registry_list', { req: { workspaceId } });
      assert.deepEqual(listed.resolved.actions.map((a) => a.tavrin), [tavrin]);
      assert.equal(listed.resolved.uiState, 'success');
    }

    const refused = await command(server, 'tavrin_run', { req: ['ws1'] });
    assert.equal(
      refused.rejected,
      'invalid args `req` for command `tavrin_run`: invalid length 1, expected struct TavrinRunReq with 3 elements',
    );
    const unknown = await command(server, 'tavrin_run', { req: { workspaceId: 'nope', tavrin } });
    assert.deepEqual(unknown.rejected, { kind: 'notFound' });

    const ran = await command(server, 'tavrin_run', { req: { workspaceId: 'ws1', tavrin } });
    assert.equal(
      JSON.stringify(ran.resolved),
      JSON.stringify({
        runId: 'run-tavrin-transcript-to-stories',
        tavrin,
        state: 'Completed',
        outputNames: ['user_stories'],
        reviewPacketId: 'packet-f03',
        checkpointBeforeId: 'checkpoint-f03-pre',
        checkpointAfterId: 'checkpoint-f03-run',
        uiState: 'needsReview',
      }),
    );

    const listed = await command(server, 'review_packet_list', { req: { unitOfWork: 'ws1' } });
    const [packet] = listed.resolved.packets;
    assert.equal(packet.packetId, 'packet-f03');
    assert.equal(packet.status, 'ready_for_review');
    assert.equal(packet.fileDiffs[0].path, storiesPath);

    const applied = await command(server, 'review_packet_apply', { req: { packetId: 'packet-f03', groupIds: [] } });
    assert.deepEqual(applied.resolved.appliedGroupIds, ['group-c08-user-stories']);
    const file = path.join(created.resolved.workspace.managedPath, storiesPath);
    const written = await readFile(file, 'utf8');
    assert.equal(written, packet.fileDiffs[0].hunks[0].newText);
    assert.equal(written.split('\r\n').length, 64);
    assert.equal(JSON.parse(written).user_stories.length, 3);

    const discarded = await command(server, 'review_packet_discard', { req: { packetId: 'packet-f03' } });
    assert.ok(discarded.resolved, JSON.stringify(discarded));
    await assert.rejects(readFile(file, 'utf8'), { code: 'ENOENT' });
  });
});
