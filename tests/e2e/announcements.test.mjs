import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { command, quickStart, settled, waitUntil, withPage } from './browser.mjs';
import { startServer } from './server.mjs';

process.env.TAVRINS_HARNESS_LIVE = '0';

/**
 * Records, from the page's first script on, every piece of text a screen
 * reader is handed by a live region: a node added inside one, a live
 * region inserted with its text, and a text node changed inside one.
 */
function recordLiveText() {
  const said = [];
  window.__said = said;
  const live = '[aria-live]:not([aria-live="off"]), [role="alert"], [role="status"], [role="log"]';
  const regionOf = (node) => (node.nodeType === Node.ELEMENT_NODE ? node : node.parentElement)?.closest(live) ?? null;
  new MutationObserver((mutations) => {
    for (const m of mutations) {
      if (m.type === 'characterData') {
        const region = regionOf(m.target);
        if (region !== null) said.push(m.target.textContent.trim());
        continue;
      }
      for (const node of m.addedNodes) {
        if (regionOf(node) === null && !(node.nodeType === Node.ELEMENT_NODE && node.querySelector(live) !== null)) continue;
        const regions = regionOf(node) !== null ? [node] : [...node.querySelectorAll(live)];
        for (const r of regions) {
          const text = r.textContent.trim();
          if (text !== '') said.push(text);
        }
      }
    }
  }).observe(document, { subtree: true, childList: true, characterData: true });
}

/** What the live regions were handed, and what the focused element reads as its description. */
async function heard(page) {
  return page.evaluate(() => {
    const el = document.activeElement;
    const described = (el?.getAttribute('aria-describedby') ?? '')
      .split(/\s+/)
      .filter(Boolean)
      .map((id) => document.getElementById(id)?.textContent?.trim() ?? '');
    return { said: [...window.__said], focusReads: described };
  });
}

const count = (texts, part) => texts.filter((t) => t.includes(part)).length;

/**
 * A run's start answers with the runs as they stand at its start, that run
 * active; that listing is kept, and while `stale.on` is set a full load's
 * listing is answered with it instead, as an answer overtaken by a newer
 * one arrives.
 */
async function keepStaleListing(page) {
  const stale = { on: false, body: null, served: 0 };
  await page.route('**/__bridge/invoke', async (route) => {
    const sent = route.request().postDataJSON();
    if (sent?.cmd === 'harness_start_run') {
      const response = await route.fetch();
      const body = await response.json();
      const { runs, uiState } = body.resolved ?? {};
      if (stale.body === null && runs?.some((r) => r.active)) stale.body = { resolved: { runs, uiState } };
      return route.fulfill({ response, json: body });
    }
    if (sent?.cmd === 'harness_list_runs' && stale.on && stale.body !== null && sent.args?.req?.workspaceId === null) {
      stale.served += 1;
      return route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(stale.body) });
    }
    return route.continue();
  });
  return stale;
}

/** Holds the page's run listings until `release()`, so that the page goes on seeing a run as it last listed it. */
async function holdRunListings(page) {
  let release;
  const held = new Promise((resolve) => {
    release = resolve;
  });
  await page.route('**/__bridge/invoke', async (route) => {
    if (route.request().postDataJSON()?.cmd === 'harness_list_runs') await held;
    await route.continue().catch(() => undefined);
  });
  return async () => {
    release();
    await page.unroute('**/__bridge/invoke');
  };
}

/** Lists the runs from outside the page until none is active: the program moves a run on only when it is listed. */
async function runToEnd(server) {
  let runs = [];
  await waitUntil(
    'the run ended',
    async () => {
      runs = (await command(server, 'harness_list_runs', { req: { workspaceId: null } })).resolved.runs;
      return !runs.some((r) => r.active);
    },
    { everyMs: 50 },
  );
  return runs;
}

// Each refusal, each run's start and each run's end reach a screen reader
// once, and a stop asked for a run that had already ended says so, by the
// run's title.
describe('announcements said once', { timeout: 200_000 }, () => {
  let server;

  before(async () => {
    server = await startServer();
  });

  after(async () => {
    await server?.stop();
  });

  it('says each refusal, run start and run end once', { timeout: 180_000 }, async (t) => {
    const parent = path.join(server.home, 'home', 'projects');
    await mkdir(parent, { recursive: true });

    await withPage(async (page) => {
      await page.addInitScript(recordLiveText);
      await page.goto(server.url);
      await page.getByTestId('library').getByText('Create your first project').waitFor();

      await t.test('a refused quick start is said once, by the field the focus goes to', async () => {
        await page.getByRole('button', { name: 'New project' }).click();
        const dialog = page.getByRole('dialog', { name: 'Create project' });
        const name = dialog.getByPlaceholder('My project');
        const location = dialog.getByPlaceholder('Choose where to create the project');
        const create = dialog.getByRole('button', { name: 'Create', exact: true });
        // Each refusal: how it is brought about, its title, and the words of its detail.
        const refusals = [
          { name: 'Akte ./. Nordlicht', title: 'Workspace not created', detail: 'is not allowed in a project name' },
          // The same words again are said again, and once.
          { name: 'Akte ./. Weber', title: 'Workspace not created', detail: 'is not allowed in a project name' },
        ];
        for (const [i, refusal] of refusals.entries()) {
          const before = await heard(page);
          await name.fill(refusal.name);
          await location.fill(parent);
          await create.click();
          await page.getByTestId('notice').getByText('Review step ready').waitFor();
          await create.click();
          await page.getByTestId('notice').getByText(refusal.title).waitFor();
          await settled(page);
          const now = await heard(page);
          const said = now.said.slice(before.said.length);
          const where = `refusal ${i + 1} (${refusal.title}): said ${JSON.stringify(said)}, the focus reads ${JSON.stringify(now.focusReads)}`;
          assert.equal(count([...said, ...now.focusReads], refusal.title), 1, where);
          assert.equal(count([...said, ...now.focusReads], refusal.detail), 1, where);
        }
        await page.keyboard.press('Escape');
      });

      await quickStart(page, parent, 'Akte Lindqvist');
      const composer = page.getByLabel('Run instruction');
      await t.test('a run\'s start and end are said once, though a late listing shows it running again', async () => {
        const stale = await keepStaleListing(page);
        const title = 'Add the missing guard clause';
        await composer.fill(title);
        await composer.press('Enter');
        await page.waitForFunction((text) => window.__said.some((s) => s.includes(text)), `Run finished: ${title}`);
        assert.ok(stale.body !== null, 'the start did not list the run active');

        // A full load whose listing is older than the one the page applied.
        stale.on = true;
        await command(server, 'workspace_create_quick_start', {
          req: { workspaceId: 'akte-weber', displayName: 'Akte Weber', parentPath: parent, template: 'empty' },
        });
        await page.waitForFunction(() => document.querySelector('.rail')?.textContent?.includes('Akte Weber'));
        assert.ok(stale.served > 0, 'the page made no full load');
        stale.on = false;
        // The page follows the run it saw active again until a listing shows it ended.
        await page.getByTestId('composer').getByRole('button', { name: 'Stop run' }).waitFor({ state: 'detached' });
        await settled(page);
        await page.unroute('**/__bridge/invoke');

        const { said } = await heard(page);
        assert.equal(count(said, `Run started: ${title}`), 1, JSON.stringify(said));
        assert.equal(count(said, `Run finished: ${title}`), 1, JSON.stringify(said));
      });

      await t.test('Escape after the run had ended says it had finished, by its title', async () => {
        const title = 'Draft the reply to the court';
        const release = await holdRunListings(page);
        try {
          await composer.fill(title);
          await composer.press('Enter');
          const stop = page.getByTestId('composer').getByRole('button', { name: 'Stop run' });
          await stop.waitFor();
          // The run ends while the page, its listings held, still shows it running.
          const runs = await runToEnd(server);
          assert.equal(runs.find((r) => r.title === title)?.state, 'completed');
          await composer.press('Escape');
          const notice = page.getByTestId('notice');
          await notice.getByText('Run already finished').waitFor();
          const text = await notice.textContent();
          assert.ok(text.includes(`"${title}" had finished before it could be stopped.`), text);
          assert.doesNotMatch(text, /run-\d|Run stopped/);
        } finally {
          await release();
        }
      });

      const alert = page.getByTestId('live-alert');

      await t.test('a name already taken is said once, by its field, and the field\'s words go once a creation succeeds', async () => {
        await page.getByRole('complementary', { name: 'Sidebar' }).getByRole('button', { name: 'Workspaces', exact: true }).click();
        await page.getByRole('button', { name: 'New project' }).click();
        const dialog = page.getByRole('dialog', { name: 'Create project' });
        const create = dialog.getByRole('button', { name: 'Create', exact: true });
        const before = await heard(page);
        await dialog.getByPlaceholder('My project').fill('Akte Lindqvist');
        await dialog.getByPlaceholder('Choose where to create the project').fill(parent);
        await create.click();
        await page.getByTestId('notice').getByText('Review step ready').waitFor();
        await create.click();
        await page.getByTestId('notice').getByText('Workspace not created').waitFor();
        await settled(page);
        const now = await heard(page);
        const said = now.said.slice(before.said.length);
        const where = `said ${JSON.stringify(said)}, the focus reads ${JSON.stringify(now.focusReads)}`;
        assert.deepEqual(now.focusReads, ['Workspace not created. conflict: a matter or a folder of that name already exists in this location; choose another name'], where);
        assert.equal(count([...said, ...now.focusReads], 'Workspace not created'), 1, where);
        assert.equal(count([...said, ...now.focusReads], 'conflict'), 1, where);
        assert.equal((await alert.textContent()).trim(), '');

        await dialog.getByPlaceholder('My project').fill('Akte Lindqvist 2');
        await create.click();
        await page.getByTestId('notice').getByText('Review step ready').waitFor();
        await create.click();
        await page.getByTestId('notice').getByText('Workspace created').waitFor();
        assert.equal((await alert.textContent()).trim(), '', 'a refusal is an alert after the creation succeeded');
      });

      await t.test('Escape during a run says the stop once', async () => {
        const title = 'Draft the brief for the hearing';
        const held = await holdRunListings(page);
        let released = false;
        const release = async () => {
          if (!released) await held();
          released = true;
        };
        try {
          const before = (await heard(page)).said.length;
          await composer.fill(title);
          await composer.press('Enter');
          const stop = page.getByTestId('composer').getByRole('button', { name: 'Stop run' });
          await stop.waitFor();
          await composer.press('Escape');
          await page.getByTestId('notice').getByText(/^(Run stopped|Run already finished)$/).waitFor();
          await release();
          await stop.waitFor({ state: 'detached' });
          await settled(page);
          const said = (await heard(page)).said.slice(before);
          const ends = said.filter((s) => s.includes(title) && !s.includes(`Run started: ${title}`));
          assert.equal(ends.length, 1, JSON.stringify(said));
        } finally {
          await release();
        }
      });
    });
  });
});
