import assert from 'node:assert/strict';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { crc32 } from 'node:zlib';
import { assertServed, command, packetButton, screenshot, settled, withPage } from './browser.mjs';
import { startServer } from './server.mjs';

const artifact = {
  artifactId: 'draft:t-1:p-2',
  workspaceId: 'ws1',
  sections: [
    { sectionId: 'sachverhalt', text: 'Erster Satz\nZweiter Satz', citations: ['chunk-in-scope'], requirement: 'r', state: 'generated' },
    { sectionId: 'briefkopf', text: 'Kanzlei', citations: [], requirement: 'r', state: 'generated' },
  ],
  openFacts: [],
  provenance: { tavrinId: 't-1', tavrinVersion: '1.2.3', promptVersion: 'p-2', modelId: 'm-1' },
  reviewPacketRequired: true,
  canonicalWriteAttempted: false,
  localOnly: true,
};

// The members of a stored ZIP, read through its central directory.
function storedMembers(zip) {
  const end = zip.lastIndexOf(Buffer.from([0x50, 0x4b, 0x05, 0x06]));
  assert.ok(end >= 0, 'an end record');
  const members = [];
  let at = zip.readUInt32LE(end + 16);
  for (let i = 0; i < zip.readUInt16LE(end + 10); i += 1) {
    assert.equal(zip.readUInt32LE(at), 0x02014b50);
    assert.equal(zip.readUInt16LE(at + 10), 0, 'stored');
    const size = zip.readUInt32LE(at + 20);
    const nameLength = zip.readUInt16LE(at + 28);
    const name = zip.toString('latin1', at + 46, at + 46 + nameLength);
    const local = zip.readUInt32LE(at + 42);
    const dataAt = local + 30 + zip.readUInt16LE(local + 26) + zip.readUInt16LE(local + 28);
    members.push({ name, data: zip.subarray(dataAt, dataAt + size) });
    at += 46 + nameLength + zip.readUInt16LE(at + 30) + zip.readUInt16LE(at + 32);
  }
  return members;
}

// The same layout as the export: stored members, no time, date 1980-01-01.
function storedZip(members) {
  const locals = [];
  const directory = [];
  let offset = 0;
  for (const { name, data } of members) {
    const nameBytes = Buffer.from(name, 'latin1');
    const fields = Buffer.alloc(26);
    fields.writeUInt16LE(20, 0);
    fields.writeUInt16LE(0x0021, 8);
    fields.writeUInt32LE(crc32(data), 10);
    fields.writeUInt32LE(data.length, 14);
    fields.writeUInt32LE(data.length, 18);
    fields.writeUInt16LE(nameBytes.length, 22);
    const local = Buffer.concat([Buffer.from([0x50, 0x4b, 0x03, 0x04]), fields, nameBytes, data]);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4);
    fields.copy(central, 6, 0, 26);
    central.writeUInt32LE(offset, 42);
    locals.push(local);
    directory.push(central, nameBytes);
    offset += local.length;
  }
  const dir = Buffer.concat(directory);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(members.length, 8);
  end.writeUInt16LE(members.length, 10);
  end.writeUInt32LE(dir.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, dir, end]);
}

// An exported brief, one paragraph changed as a word processor would save it
// and a comment added, staged through the bridge and reviewed in the Review
// tab, where its re-anchor check keeps Apply shut and a check names the
// comment the re-import did not take.
describe('docx re-import', { timeout: 120_000 }, () => {
  let server;

  before(async () => {
    server = await startServer();
  });

  after(async () => {
    await server?.stop();
  });

  it('shows the staged re-import with its open re-anchor check', { timeout: 90_000 }, async () => {
    await assertServed(server, ['draft_export_docx', 'draft_reimport_docx', 'review_packet_list']);
    const source = path.join(server.home, 'home', 'matter');
    await mkdir(source, { recursive: true });
    await writeFile(path.join(source, 'brief.txt'), 'Klage\n');
    const created = await command(server, 'workspace_create', { req: ['ws1', 'Matter', source] });
    assert.ok(created.resolved, JSON.stringify(created));

    const exported = await command(server, 'draft_export_docx', { req: { workspaceId: 'ws1', artifact } });
    assert.ok(exported.resolved, JSON.stringify(exported));
    const members = storedMembers(Buffer.from(exported.resolved.docxBase64, 'base64'));
    assert.deepEqual(
      members.map((m) => m.name),
      exported.resolved.parts.map((p) => p.path),
    );
    const edited = 'Zweiter Satz, geändert';
    const changed = members.map(({ name, data }) => {
      if (name !== 'word/document.xml') return { name, data };
      const xml = data.toString('utf8');
      assert.ok(xml.includes('>Zweiter Satz<'));
      // A comment beside the edit: the re-import does not take it, and says so.
      const commented = xml.replace('>Zweiter Satz</w:t></w:r>', `>${edited}</w:t></w:r><w:r><w:commentReference w:id="0"/></w:r>`);
      return { name, data: Buffer.from(commented, 'utf8') };
    });

    const staged = await command(server, 'draft_reimport_docx', {
      req: { workspaceId: 'ws1', artifact, docxBase64: storedZip(changed).toString('base64') },
    });
    assert.ok(staged.resolved, JSON.stringify(staged));
    const { diff, stagedPacketId, uiState } = staged.resolved;
    assert.equal(uiState, 'needsReview');
    assert.deepEqual([diff.unchanged, diff.edited, diff.added, diff.removed, diff.gapCount], [2, 1, 0, 0, 1]);
    assert.deepEqual(staged.resolved.leftOut, {
      comments: 1, footnotes: 0, endnotes: 0, headers: 0, footers: 0, pictures: 0, charts: 0, equations: 0, symbols: 0,
      embeddedDocuments: 0, trackedChanges: 0, diagrams: 0,
    });

    // A second re-import deletes the paragraph instead: nothing needs re-anchoring, so it applies.
    const deleted = members.map(({ name, data }) => {
      if (name !== 'word/document.xml') return { name, data };
      const xml = data.toString('utf8');
      const at = xml.indexOf('>Zweiter Satz<');
      const start = Math.max(xml.lastIndexOf('<w:p>', at), xml.lastIndexOf('<w:p ', at));
      const end = xml.indexOf('</w:p>', at) + '</w:p>'.length;
      return { name, data: Buffer.from(xml.slice(0, start) + xml.slice(end), 'utf8') };
    });
    const removal = await command(server, 'draft_reimport_docx', {
      req: { workspaceId: 'ws1', artifact, docxBase64: storedZip(deleted).toString('base64') },
    });
    assert.ok(removal.resolved, JSON.stringify(removal));
    assert.deepEqual([removal.resolved.diff.removed, removal.resolved.diff.gapCount], [1, 0]);
    const removalId = removal.resolved.stagedPacketId;

    await withPage(async (page) => {
      await page.goto(server.url);
      await page.getByTestId('library').getByRole('button', { name: /Matter/ }).first().click();
      await page.getByTestId('workbench').waitFor();
      await page.getByRole('tablist', { name: 'Workspace views' }).getByRole('tab', { name: 'Review', exact: true }).click();
      const packet = page.getByTestId('review-tab').getByTestId('packet').filter({ hasText: stagedPacketId });
      await packet.getByText(/^From a re-imported document · /).waitFor();
      await packet.getByText(`Edited (re-anchor needed): ${edited}`, { exact: true }).waitFor();
      // The paragraph as exported and as it came back, with its own re-anchor check beside them.
      const texts = packet.getByTestId('paragraph-texts');
      assert.deepEqual(await texts.locator('pre').allTextContents(), ['Zweiter Satz', edited]);
      await texts.getByText(`re-anchor: ${edited} · needs_human_checkoff`, { exact: true }).waitFor();
      const gate = packet.getByRole('region', { name: 'Correctness gate' });
      const check = gate.getByRole('checkbox', { name: `re-anchor: ${edited}` });
      assert.equal(await check.isChecked(), false);
      await gate.getByText('needs_human_checkoff · Edited span no longer anchors to a DraftSection; re-anchor it before Apply.').waitFor();
      await gate.getByRole('checkbox', { name: 'not taken from the document' }).waitFor();
      await gate
        .getByText('needs_human_checkoff · The document holds 1 comment that the re-import does not take; check the document before Apply.')
        .waitFor();
      const apply = packetButton(packet, 'Apply');
      assert.equal(await apply.isDisabled(), true);
      assert.equal(await apply.getAttribute('title'), 'Correctness checks need confirmation');
      await packet.getByTestId('apply-blocked').getByText('Apply is unavailable: Correctness checks need confirmation').waitFor();
      // The shut Apply keeps its Tab stop and reads that reason as its description; a press does nothing.
      await packetButton(packet, 'Apply selected').focus();
      await page.keyboard.press('Tab');
      assert.ok(await apply.evaluate((el) => el === document.activeElement), 'Tab does not reach the shut Apply');
      const description = await apply.evaluate((el) =>
        (el.getAttribute('aria-describedby') ?? '').split(/\s+/).map((id) => document.getElementById(id)?.textContent ?? '').join(' '),
      );
      assert.equal(description, 'Apply is unavailable: Correctness checks need confirmation');
      await page.keyboard.press('Enter');
      await settled(page);
      assert.equal(await page.getByTestId('notice').getByText('Review applied').count(), 0, 'the shut Apply applied');
      await packet.getByText('This packet changes no file; its changes are listed under Apply selection.').waitFor();
      await screenshot(page, 'docx-reimport-review.png');

      const removed = page.getByTestId('review-tab').getByTestId('packet').filter({ hasText: removalId });
      assert.equal(await removed.getByTestId('apply-blocked').count(), 0);
      await packetButton(removed, 'Apply').click();
      await page.getByTestId('notice').getByText('Review applied').waitFor();
      await removed.getByText(/^Applied: 1 change group was written/).waitFor();
      await screenshot(page, 'docx-reimport-applied.png');
    });
  });
});
