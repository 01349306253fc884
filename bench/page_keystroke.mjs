// How long one keystroke in the composer takes to commit, with 50 workspaces
// listed and a session of 200 transcript turns on screen, against the real
// program in headless chromium.
//
//   node bench/page_keystroke.mjs [--dist <built page folder>] [--keys N]
//
// A keystroke is timed from the input event reaching the document to the
// end of React's synchronous render and commit (its microtask flush runs
// before the window's own listener of the same event). The peer, measured in
// the same run, is a change that every transcript row reads (Ctrl+O, which
// expands or collapses the tool calls): the ratio says how much of a whole
// transcript render one keystroke costs. --dist serves another build of the
// page (say one made from an earlier commit) through the same program, so
// two builds can be compared on the same data.
import { mkdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { command, withPage } from '../tests/e2e/browser.mjs';
import { startServer } from '../tests/e2e/server.mjs';

process.env.TAVRINS_HARNESS_LIVE = '0';

const WORKSPACES = Number(process.env.BENCH_WS ?? 50);
const TURNS = Number(process.env.BENCH_TURNS ?? 200);

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at > 0 && at + 1 < process.argv.length ? process.argv[at + 1] : fallback;
}

const dist = option('--dist', null);
const keys = Number(option('--keys', '80'));

async function resolved(server, cmd, args) {
  const answer = await command(server, cmd, { req: args });
  if (!('resolved' in answer)) throw new Error(`${cmd}: ${JSON.stringify(answer.rejected)}`);
  return answer.resolved;
}

async function workspaces(server) {
  const parent = path.join(server.home, 'home', 'projects');
  await mkdir(parent, { recursive: true });
  const ids = [];
  for (let i = 0; i < WORKSPACES; i += 1) {
    const workspaceId = `bench-${String(i).padStart(2, '0')}`;
    await resolved(server, 'workspace_create_quick_start', { workspaceId, displayName: `Akte ${i}`, parentPath: parent, template: 'empty' });
    ids.push(workspaceId);
  }
  return ids;
}

// Each run adds its prompt and its reply to the session: TURNS / 2 runs in one thread.
async function transcript(server, workspaceId) {
  let threadId = null;
  for (let i = 0; i < TURNS / 2; i += 1) {
    const started = await resolved(server, 'harness_start_run', {
      workspaceId,
      harnessId: 'claude-code',
      modelId: 'claude-haiku-4-5',
      runMode: 'fast',
      effort: 'medium',
      ultracodeEnabled: false,
      promptRef: `Check clause ${i} of the engagement letter`,
      threadId,
    });
    threadId = started.run.threadId;
    // The program moves a run on only when it is listed.
    for (let tries = 0; ; tries += 1) {
      const { runs } = await resolved(server, 'harness_list_runs', { workspaceId });
      if (!runs.some((r) => r.active)) break;
      if (tries > 200) throw new Error('a replayed run did not end');
      await new Promise((r) => setTimeout(r, 25));
    }
  }
}

async function servedFrom(page, folder) {
  await page.route(
    (url) => !url.pathname.startsWith('/__bridge/'),
    async (route) => {
      const { pathname } = new URL(route.request().url());
      const file = pathname === '/' ? 'index.html' : pathname.slice(1);
      const type = file.endsWith('.js') ? 'text/javascript' : file.endsWith('.css') ? 'text/css' : 'text/html';
      await route.fulfill({ status: 200, contentType: type, body: await readFile(path.join(folder, file)) });
    },
  );
}

// Records, per event of `type` (only Ctrl+O when `ctrlO`), the time from
// the document's capture listener to the window's bubble listener.
function timing(page, type, ctrlO) {
  return page.evaluate(
    ([t, onlyCtrlO]) => {
      const times = [];
      let start = 0;
      document.addEventListener(t, () => (start = performance.now()), true);
      window.addEventListener(t, (e) => {
        if (!onlyCtrlO || (e.ctrlKey && e.key.toLowerCase() === 'o')) times.push(performance.now() - start);
      });
      window.__benchTimes = window.__benchTimes ?? {};
      window.__benchTimes[t] = times;
    },
    [type, ctrlO],
  );
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const p90 = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length * 0.9)];

const server = await startServer();
try {
  const ids = await workspaces(server);
  await transcript(server, ids[0]);
  await withPage(async (page) => {
    if (dist !== null) await servedFrom(page, path.resolve(dist));
    await page.goto(server.url);
    await page.getByTestId('library').getByText('Akte 0', { exact: true }).click();
    await page.getByTestId('user-turn').nth(TURNS / 2 - 1).waitFor({ timeout: 60_000 });
    const turns = (await page.getByTestId('user-turn').count()) + (await page.getByTestId('assistant-turn').count());
    const box = page.getByLabel('Run instruction');
    await box.click();
    await timing(page, 'input', false);
    await timing(page, 'keydown', true);
    const text = 'Please check the notice period in clause seven and the fee schedule. '.repeat(4).slice(0, keys);
    await page.keyboard.type(text);
    const typed = await page.evaluate(() => window.__benchTimes.input.slice());
    await box.blur();
    await page.evaluate(() => (window.__benchTimes.keydown.length = 0));
    for (let i = 0; i < 20; i += 1) await page.keyboard.press('Control+O');
    const peer = await page.evaluate(() => window.__benchTimes.keydown.slice());
    const line = (name, xs) => `${name}: median ${median(xs).toFixed(2)} ms, p90 ${p90(xs).toFixed(2)} ms over ${xs.length}`;
    console.log(`page keystroke (${dist ?? 'embedded page'}; ${ids.length} workspaces, ${turns} transcript turns)`);
    console.log(`  ${line('composer keystroke', typed)}`);
    console.log(`  ${line('peer: transcript re-render (Ctrl+O)', peer)}`);
    console.log(`  ratio keystroke / peer: ${(median(typed) / median(peer)).toFixed(3)}`);
  });
} finally {
  await server.stop();
}
