import assert from 'node:assert/strict';
import { chmod, mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { command, quickStart, screenshot, settled, withPage } from './browser.mjs';
import { startServer } from './server.mjs';

// A stand-in for the agent's CLI, found as "claude" on the program's PATH:
// what it prints depends on the run's instruction. The live runtime is on,
// and a key is set so that the program starts the stand-in: no real agent
// is ever reached from here.
const STAND_IN = `#!/bin/sh
[ "$1" = --version ] && { echo '2.0.0 (stand-in)'; exit 0; }
echo '{"type":"system","subtype":"init","session_id":"s-1"}'
case "$2" in
  Read*)
    # Three messages of 16 MiB each, in words.
    for n in 1 2 3; do
      printf '{"type":"assistant","message":{"content":[{"type":"text","text":"Schriftsatz %s: ' "$n"
      yes 'Absatz geprueft und belegt.' | head -c 16777216 | tr '\\n' ' '
      printf '"}]}}\\n'
    done ;;
  Check*)
    # Many short messages, none of which ends in a line break.
    seq 1 1500 | awk '{printf "{\\"type\\":\\"assistant\\",\\"message\\":{\\"content\\":[{\\"type\\":\\"text\\",\\"text\\":\\"Absatz %d geprueft.\\"}]}}\\n", $1}' ;;
esac
echo '{"type":"result","subtype":"success","is_error":false,"result":"Done.","num_turns":2,"duration_ms":900}'
`;

// A run's card in the chat: a run of large messages shows each folded, with
// a way to the rest of what the program kept, and the page stays whole; a
// run of many short messages shows each as a paragraph of its own, and the
// roster says how many events there were and how many it shows.
describe('a run card', { timeout: 300_000 }, () => {
  let server;
  let bin;

  before(async () => {
    bin = await mkdtemp(path.join(tmpdir(), 'tavrins-stand-in-'));
    await writeFile(path.join(bin, 'claude'), STAND_IN);
    await chmod(path.join(bin, 'claude'), 0o755);
    server = await startServer({
      env: { PATH: `${bin}:${process.env.PATH}`, TAVRINS_HARNESS_LIVE: '1', ANTHROPIC_API_KEY: 'stand-in-key' },
    });
  });

  after(async () => {
    await server?.stop();
    if (bin) await rm(bin, { recursive: true, force: true });
  });

  /** Starts a run from the composer and waits for its closing reply. */
  async function runFromComposer(page, instruction) {
    await page.getByLabel('Run instruction').fill(instruction);
    await page.getByRole('button', { name: 'Send message' }).click();
    await page.getByTestId('user-turn').getByText(instruction).waitFor();
    const reply = page.getByTestId('assistant-turn').last();
    await reply.getByText('Done.').waitFor({ timeout: 120_000 });
    return reply;
  }

  it('shows large messages folded and many messages apart', { timeout: 280_000 }, async (t) => {
    const parent = path.join(server.home, 'home', 'projects');
    await mkdir(parent, { recursive: true });

    await withPage(async (page) => {
      let crashed = false;
      page.on('crash', () => (crashed = true));
      await page.goto(server.url);
      await page.getByTestId('library').getByText('Create your first project').waitFor();
      await quickStart(page, parent, 'Akte Weber');
      await page.getByTestId('chat').getByText('Create a chat').waitFor();

      await t.test('a run of 48 MiB in three messages is listed within its bounds and shown folded', async () => {
        const reply = await runFromComposer(page, 'Read the long pleadings');
        const listed = await command(server, 'harness_list_runs', { req: { workspaceId: null } });
        const run = listed.resolved.runs.find((r) => r.title === 'Read the long pleadings');
        assert.equal(run.state, 'completed');
        assert.ok(JSON.stringify(listed).length < 2_000_000, 'the list answer stays under 2 MB');

        const folded = reply.getByTestId('folded-text');
        await folded.nth(2).waitFor();
        assert.equal(await folded.count(), 3);
        const first = folded.first();
        const more = first.getByRole('button', { name: /^Show \d+ more characters$/ });
        assert.equal(await more.getAttribute('aria-expanded'), 'false');
        assert.ok((await first.innerText()).length < 3_000, 'a folded message shows a screen or so');
        assert.equal(await first.getByText(/bytes left out here/).count(), 0);

        await more.click();
        const less = first.getByRole('button', { name: 'Show less' });
        assert.equal(await less.getAttribute('aria-expanded'), 'true');
        // The rest of what was kept, with the note of what the program cut.
        await first.getByText(/bytes left out here; an event keeps its first \d+ bytes/).waitFor();
        await settled(page);
        await screenshot(page, 'runcard-folded.png');
        await less.click();
        await first.getByRole('button', { name: /^Show \d+ more characters$/ }).waitFor();
        assert.equal(crashed, false);
      });

      await t.test('a run of many messages shows each as its own paragraph', async () => {
        const reply = await runFromComposer(page, 'Check every paragraph');
        for (const n of [1, 2, 199, 1500]) {
          assert.equal(await reply.locator('p', { hasText: new RegExp(`^Absatz ${n} geprueft\\.$`) }).count(), 1, `Absatz ${n}`);
        }
        assert.doesNotMatch(await reply.innerText(), /geprueft\.Absatz/);

        await page.getByRole('tab', { name: 'Review' }).last().click();
        const card = page.getByTestId('run-roster').locator('li', { hasText: 'Check every paragraph' });
        // The stand-in's 1,500 messages and its end; of them the card keeps the first and the latest.
        await card.getByText(/^1501 metadata events, 1000 shown · harness:\/\//).waitFor();
        assert.equal(crashed, false);
      });
    });
  });
});
