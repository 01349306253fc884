// Notices as a person meets them: each refusal said once (by one live
// announcement, or by the field the focus goes to, whose words never change
// under it), with what to do next, in chromium and Firefox and clean by axe;
// a notice gone once its matter or screen is left; counts and names in
// words, without the store's paths or ids.
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { axeFaults } from './a11y.mjs';
import { quickStart, settled, waitUntil, withPage } from './browser.mjs';
import { firefoxMissing, withFirefoxPage } from './firefox.mjs';
import { startServer } from './server.mjs';

process.env.TAVRINS_HARNESS_LIVE = '0';

/**
 * Keeps, in the page, what a screen reader is handed: each sentence added
 * to a live region, and each description a control has as it takes the
 * focus, marked where that description had changed since the control was
 * on the page. Chromium tells a screen reader of such a change apart from
 * the focus, so the words are read twice; a control drawn anew with its
 * words has no change to tell.
 */
function watchWhatIsSaid() {
  const heard = { live: [], focus: [] };
  window.__heard = heard;
  const changed = new WeakSet();
  const descriptionOf = (el) =>
    (el.getAttribute('aria-describedby') ?? '')
      .split(/\s+/)
      .filter(Boolean)
      .map((id) => document.getElementById(id)?.textContent?.trim() ?? '')
      .join(' ');
  const note = (records) => {
    for (const m of records) {
      if (m.type === 'attributes') {
        if (m.target.isConnected) changed.add(m.target);
        continue;
      }
      const region = (m.target.nodeType === Node.ELEMENT_NODE ? m.target : m.target.parentElement)?.closest('[aria-live]');
      if (region !== null && region !== undefined) for (const node of m.addedNodes) if (node.textContent.trim() !== '') heard.live.push(node.textContent.trim());
      // Words that change under a description change it for every control it describes.
      const host = m.target.nodeType === Node.ELEMENT_NODE ? m.target : m.target.parentElement;
      const id = host?.closest('[id]')?.id;
      if (id) for (const el of document.querySelectorAll(`[aria-describedby~="${CSS.escape(id)}"]`)) changed.add(el);
    }
  };
  const observer = new MutationObserver(note);
  observer.observe(document, { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ['aria-describedby'] });
  document.addEventListener('focusin', (e) => {
    // What changed in the same task as the focus counts as before it.
    note(observer.takeRecords());
    const words = descriptionOf(e.target);
    if (words !== '') heard.focus.push({ words, changedOnThePage: changed.has(e.target) });
  });
}

const heard = (page) => page.evaluate(() => structuredClone(window.__heard));

/** Waits until `test(arg)` holds in the page, in either engine; the patience only ends a hang. */
const until = (page, test, arg = null) => waitUntil(`the page came to ${test}`, () => page.evaluate(test, arg));
const count = (texts, part) => texts.filter((t) => t.includes(part)).length;

/** The quick start's dialog, driven the same way in either engine: fills its fields and presses Create twice. */
async function createTwice(page, name, location) {
  const fill = (placeholder, text) =>
    page.evaluate(
      ({ placeholder, text }) => {
        const field = document.querySelector(`[role="dialog"] input[placeholder="${placeholder}"]`);
        // The setter React listens behind, then the event it reads.
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, text);
        field.dispatchEvent(new Event('input', { bubbles: true }));
      },
      { placeholder, text },
    );
  // Pressed as a person does: the focus on the button, which the refusal then takes to its field.
  const press = (text) =>
    page.evaluate((text) => {
      const button = [...document.querySelectorAll('[role="dialog"] button')].find((b) => b.textContent.trim() === text);
      button.focus();
      button.click();
    }, text);
  const noticeSays = (text) => until(page, (text) => document.querySelector('[data-testid="notice"]')?.textContent?.includes(text) === true, text);
  await fill('My project', name);
  await fill('Choose where to create the project', location);
  await press('Create');
  await noticeSays('Review step ready');
  await press('Create');
  await noticeSays('Workspace not created');
  // The focus has gone to the field the refusal is about.
  await until(page, () => document.activeElement?.getAttribute('aria-invalid') === 'true');
}

const whyNoFirefox = await firefoxMissing();

describe('notices', { timeout: 240_000 }, () => {
  let server;
  let parent;

  before(async () => {
    server = await startServer();
    parent = path.join(server.home, 'home', 'projects');
    await mkdir(parent, { recursive: true });
  });

  after(async () => {
    await server?.stop();
  });

  // A refusal its field reads is read there alone, from the field's first
  // moment, and with what to do next; no live region says it as well.
  const refusals = [
    { name: 'Akte ./. SR', words: 'Workspace not created. forbidden: "/" is not allowed in a project name' },
    { name: 'Akte Taken', words: 'Workspace not created. conflict: a matter or a folder of that name already exists in this location; choose another name' },
  ];
  const engines = [
    { name: 'chromium', skip: false, open: (body) => withPage(body) },
    { name: 'Firefox', skip: whyNoFirefox ?? false, open: (body) => withFirefoxPage(body) },
  ];
  for (const engine of engines) {
    it(`in ${engine.name}, says each refusal of a quick start once, by the field it is about`, { skip: engine.skip, timeout: 120_000 }, async () => {
      await mkdir(path.join(parent, 'Akte Taken', 'letters'), { recursive: true });
      await engine.open(async (page) => {
        await page.goto(server.url);
        await until(page, () => document.querySelector('[data-testid="library"]') !== null);
        await page.evaluate(watchWhatIsSaid);
        await page.evaluate(() => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'New project').click());
        await until(page, () => document.querySelector('[role="dialog"]') !== null);
        for (const refusal of refusals) {
          const before = await heard(page);
          await createTwice(page, refusal.name, parent);
          const now = await heard(page);
          const focus = now.focus.slice(before.focus.length);
          const live = now.live.slice(before.live.length);
          const where = `${refusal.name}: the focus read ${JSON.stringify(focus)}, the live regions ${JSON.stringify(live)}`;
          assert.deepEqual(focus, [{ words: refusal.words, changedOnThePage: false }], where);
          assert.equal(count(live, 'Workspace not created'), 0, where);
          // The refused field, marked and described, is clean by axe.
          assert.deepEqual(await axeFaults(page), [], refusal.name);
        }
      });
    });
  }

  it('says a refusal without a field in one live announcement, with what to do next', { timeout: 60_000 }, async () => {
    await withPage(async (page) => {
      await page.addInitScript(watchWhatIsSaid);
      await page.goto(server.url);
      await page.getByTestId('library').waitFor();
      await quickStart(page, parent, 'Akte Restore');
      // Another change to the matter holds its lock: the program answers a restore with a bare conflict.
      await page.route('**/__bridge/invoke', (route) =>
        route.request().postDataJSON()?.cmd === 'versioning_restore'
          ? route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ rejected: { kind: 'conflict', message: '' } }) })
          : route.continue(),
      );
      await page.getByRole('button', { name: 'Workspace actions' }).click();
      await page.getByRole('menuitem', { name: 'Restore…' }).click();
      const dialog = page.getByRole('dialog', { name: 'Restore workspace' });
      await dialog.getByRole('button', { name: 'Restore workspace' }).click();
      const words = 'Could not restore workspace. conflict: another change to this matter is under way; try again once it has finished';
      await page.getByTestId('live-alert').getByText(words).waitFor();
      await settled(page);
      const { live } = await heard(page);
      assert.equal(count(live, 'Could not restore workspace'), 1, JSON.stringify(live));
      // The dialog stays open on its refusal; closing it takes the refusal away, from the screen and the alert.
      await page.keyboard.press('Escape');
      await page.getByTestId('notice').waitFor({ state: 'detached' });
      assert.equal((await page.getByTestId('live-alert').textContent()).trim(), '');
    });
  });

  it('takes a notice away once its matter or its screen is left', { timeout: 90_000 }, async (t) => {
    await withPage(async (page) => {
      await page.goto(server.url);
      await page.getByTestId('library').waitFor();
      const notice = page.getByTestId('notice');
      const rail = page.getByRole('complementary', { name: 'Sidebar' });
      await t.test('"Workspace created" goes with the screen it was said on', async () => {
        await quickStart(page, parent, 'Akte Meier');
        await page.getByRole('tablist', { name: 'Workspace views' }).getByRole('tab', { name: 'Vault' }).click();
        await notice.waitFor({ state: 'detached' });
      });
      await t.test('"Workspace restored" goes when another matter is chosen', async () => {
        await page.getByRole('tablist', { name: 'Workspace views' }).getByRole('tab', { name: 'Overview' }).click();
        await page.getByRole('button', { name: 'Workspace actions' }).click();
        await page.getByRole('menuitem', { name: 'Restore…' }).click();
        await page.getByRole('dialog', { name: 'Restore workspace' }).getByRole('button', { name: 'Restore workspace' }).click();
        await notice.getByText('Workspace restored').waitFor();
        // Still told on its own screen while the lists load afresh.
        await settled(page);
        assert.match(await notice.textContent(), /Workspace restored/);
        await rail.getByRole('button', { name: 'Akte Restore', exact: true }).click();
        await notice.waitFor({ state: 'detached' });
      });
    });
  });

  it('counts one workspace as one, and names each row without a path or an id', { timeout: 60_000 }, async () => {
    const alone = await startServer();
    try {
      await withPage(async (page) => {
        await page.goto(alone.url);
        await page.getByTestId('library').getByText('Create your first project').waitFor();
        await quickStart(page, parent, 'Akte 2025-003 Meier');
        await page.getByRole('complementary', { name: 'Sidebar' }).getByRole('button', { name: 'Workspaces', exact: true }).click();
        const library = page.getByTestId('library');
        await library.locator('.counts').getByText('1 workspace', { exact: true }).waitFor();
        const row = library.getByRole('region', { name: 'Recent workspaces' }).getByRole('button');
        const named = await row.evaluate((el) => ({ text: el.innerText.replace(/\s+/g, ' ').trim() }));
        const snapshot = await row.ariaSnapshot();
        for (const said of [named.text, snapshot]) {
          assert.match(said, /Akte 2025-003 Meier/, said);
          assert.doesNotMatch(said, /\/|workspace-store|akte-2025-003-meier/, said);
        }
        // The row still shows where the managed copy lies, beside its button.
        const shown = await library.getByRole('region', { name: 'Recent workspaces' }).getByTestId('workspace-row').innerText();
        assert.match(shown, /workspace-store\/workspaces\/[^/\s]+\/source/, shown);
      });
    } finally {
      await alone.stop();
    }
  });
});
