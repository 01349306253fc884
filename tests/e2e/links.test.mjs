import assert from 'node:assert/strict';
import { mkdir, mkdtemp, readdir, realpath, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { createMatter, withPage } from './browser.mjs';
import { startServer } from './server.mjs';

// The offline replay answers runs: the real agent must never be reached
// from a test. Each test file runs in its own process, so this stays here.
process.env.TAVRINS_HARNESS_LIVE = '0';

// What a run said, as its record keeps it: a link whose target hides
// javascript: behind a control character, which the browser's URL parser
// drops, and a plain https link beside it.
const runRecord = {
  workspaceId: 'ws1',
  harnessId: 'claude-code',
  modelId: 'claude-fable-5',
  runMode: 'fast',
  effort: 'high',
  threadId: 'chat-1-1',
  runId: 'run-1-2',
  title: 'Read the brief',
  state: 'completed',
  active: false,
  startedAtMs: 1.0,
  liveRuntime: true,
  eventChannel: 'harness://claude-run-1/events',
  events: [{ runId: 'claude-run-1', sequence: 0, kind: 'token', detail: 'See [Link](\u0001javascript:alert(1)) and [Safe](https://example.org/a).' }],
  closeout: null,
};

// The run's text is shown as markdown in the chat: the hidden script target
// must not become a live link, while the https link stays live.
describe('links in a run', { timeout: 120_000 }, () => {
  let home;
  let server;

  before(async () => {
    home = await mkdtemp(path.join(tmpdir(), 'tavrins-e2e-links-'));
    const first = await startServer({ home });
    try {
      await createMatter(first, 'Akte Link');
    } finally {
      await first.stop();
    }
    const [appFolder] = await readdir(path.join(home, 'data'));
    const store = await realpath(path.join(home, 'data', appFolder, 'workspace-store'));
    await mkdir(path.join(store, 'harness-runs', 'ws1'), { recursive: true });
    await writeFile(path.join(store, 'harness-runs', 'ws1', 'run-1-2.json'), JSON.stringify(runRecord));
    server = await startServer({ home });
  });

  after(async () => {
    await server?.stop();
    if (home) await rm(home, { recursive: true, force: true });
  });

  it('a target that hides javascript: behind a control character is no live link', { timeout: 90_000 }, async () => {
    await withPage(async (page) => {
      await page.goto(server.url);
      await page.getByTestId('library').getByRole('button', { name: /Akte Link/ }).first().click();
      const turn = page.getByTestId('assistant-turn').last();
      await turn.getByText('Link', { exact: true }).waitFor();
      await turn.getByRole('link', { name: 'Safe' }).waitFor();
      // Every anchor of the chat as the browser reads its address.
      const anchors = await page.evaluate(() =>
        [...document.querySelectorAll('[data-testid="chat"] a[href]')].map((a) => ({ text: a.textContent, protocol: a.protocol, href: a.href })),
      );
      assert.deepEqual(anchors, [{ text: 'Safe', protocol: 'https:', href: 'https://example.org/a' }]);
    });
  });
});
