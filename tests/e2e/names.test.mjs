import assert from 'node:assert/strict';
import { mkdir, readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { focusFaults, smallTicksInPage } from './a11y.mjs';
import { quickStart, withPage } from './browser.mjs';
import { repoRoot, startServer } from './server.mjs';

process.env.TAVRINS_HARNESS_LIVE = '0';

// axe-core comes with the page's packages in ui/; its name and role rules are the browser's own.
const axeSource = await readFile(createRequire(path.join(repoRoot, 'ui/package.json')).resolve('axe-core/axe.min.js'), 'utf8');

/**
 * The controls, landmarks and tables that a screen reader lists, which a
 * person tells apart by role and accessible name alone: every pair of role
 * and name that stands more than once (two landmarks of a role without a
 * name count as one name twice), and every table without a name. Inert
 * parts (the page behind a modal) and hidden ones are not listed, as
 * assistive technology does not see them.
 */
async function nameFaults(page) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.addScriptTag({ content: axeSource });
  return page.evaluate(() => {
    const controls = new Set([
      'button', 'link', 'tab', 'menuitem', 'menuitemradio', 'menuitemcheckbox', 'checkbox', 'radio', 'switch',
      'textbox', 'searchbox', 'combobox', 'listbox', 'treeitem', 'slider', 'spinbutton',
    ]);
    const landmarks = new Set(['banner', 'complementary', 'contentinfo', 'form', 'main', 'navigation', 'region', 'search']);
    const tables = new Set(['table', 'grid', 'treegrid']);
    const { axe } = window;
    axe.setup(document);
    try {
      const seen = new Map();
      const faults = [];
      for (const el of document.querySelectorAll('body *')) {
        if (el.closest('[inert]') !== null) continue;
        const node = axe.utils.getNodeFromTree(el);
        if (node === null || !axe.commons.dom.isVisibleToScreenReaders(node)) continue;
        const role = axe.commons.aria.getRole(node);
        if (!controls.has(role) && !landmarks.has(role) && !tables.has(role)) continue;
        // A landmark or a table is named by its label (or a table by its caption), never by what it holds.
        const own = () => axe.commons.aria.arialabelledbyText(node) || axe.commons.aria.arialabelText(node) || (el.querySelector(':scope > caption')?.textContent ?? '');
        const name = (controls.has(role) ? axe.commons.text.accessibleTextVirtual(node) : own()).trim().replace(/\s+/g, ' ');
        if (name === '' && tables.has(role)) faults.push(`a ${role} without a name`);
        const key = `${role} "${name}"`;
        seen.set(key, (seen.get(key) ?? 0) + 1);
      }
      for (const [key, count] of seen) if (count > 1) faults.push(`${key} ${count} times`);
      return faults;
    } finally {
      axe.teardown();
    }
  });
}

/** The names, the focus and the boxes to tick of the page as it stands in `state`. */
async function checkState(page, state) {
  assert.deepEqual(await nameFaults(page), [], state);
  assert.deepEqual(await focusFaults(page), [], `${state}: what takes the focus`);
  assert.deepEqual(await page.evaluate(smallTicksInPage), [], `${state}: the boxes to tick`);
}

// Words of the German the page once had in its labels, and the commonest of any German label.
const GERMAN_WORDS = /\b(\w*modus|Entwickler\w*|Einstellung\w*|Ordner|Datei\w*|Speichern|Abbrechen|Schlie(ß|ss)en|Zurück|Suche|und|oder|nicht|Hinweis)\b/i;

const sidebar = (page) => page.getByRole('complementary', { name: 'Sidebar' });
const views = (page) => page.getByRole('tablist', { name: 'Workspace views' });
const inspectorTabs = (page) => page.getByRole('tablist', { name: 'Inspector tabs' });

// A first hour's states, two projects in the rail and a run in the chat, as
// the page audit walks them; in each, no two controls or landmarks share a
// role and a name, and no table lacks one; everything that takes the focus
// has a name of its own and does something; every check box and switch is
// a 24 px target.
describe('accessible names', { timeout: 300_000 }, () => {
  let server;

  before(async () => {
    server = await startServer();
  });

  after(async () => {
    await server?.stop();
  });

  it('tell every control, landmark and table apart in each state', { timeout: 280_000 }, async (t) => {
    const parent = path.join(server.home, 'home', 'projects');
    await mkdir(parent, { recursive: true });

    await withPage(async (page) => {
      await page.setViewportSize({ width: 1366, height: 768 });
      await page.goto(server.url);
      await page.getByTestId('library').getByText('Create your first project').waitFor();
      const check = (state) => checkState(page, state);

      await t.test('the library and the create dialog', async () => {
        await check('the empty library');
        await page.getByRole('button', { name: 'New project' }).click();
        await page.getByRole('dialog', { name: 'Create project' }).waitFor();
        await check('the create dialog');
        await page.keyboard.press('Escape');
        await quickStart(page, parent, 'Akte 1');
        await sidebar(page).getByRole('button', { name: 'Workspaces', exact: true }).click();
        await quickStart(page, parent, 'Akte 2');
        await sidebar(page).getByRole('button', { name: 'Workspaces', exact: true }).click();
        await page.getByTestId('library').getByRole('button', { name: /Akte 1/ }).first().waitFor();
        await check('the library with two projects');
      });

      await t.test('a field by its label, a row by its matter, and an empty list by what it lacks', async () => {
        // Each row is named by the words it shows, its matter's name first, and
        // says where its client files are in words: no path, no id.
        const rows = await page.getByRole('region', { name: 'Recent workspaces' }).ariaSnapshot();
        const names = [...rows.matchAll(/- button "([^"]*)"/g)].map((m) => m[1]);
        assert.deepEqual(
          names,
          ['Akte 2', 'Akte 1'].map((matter) => `${matter} Client files kept as a safe copy on this device active`),
          rows,
        );
        const shown = await page.getByTestId('library').locator('.ws-open').evaluateAll((rows) => rows.map((el) => el.innerText.replace(/\s+/g, ' ').trim()));
        assert.deepEqual(names, shown);
        // The new project has no session yet, and its unfolded row says so.
        const rail = await sidebar(page).ariaSnapshot();
        assert.match(rail, /No sessions yet/, rail);
        assert.doesNotMatch(rail, /No workspaces yet/, rail);

        await page.getByRole('button', { name: 'New project' }).click();
        const dialog = page.getByRole('dialog', { name: 'Create project' });
        const fields = await dialog.ariaSnapshot();
        assert.match(fields, /- textbox "Location"(:|$)/m, fields);
        assert.match(fields, /- button "Browse…"$/m, fields);
        await page.keyboard.press('Escape');
      });

      await t.test('the workbench with a finished run', async () => {
        await sidebar(page).getByRole('button', { name: 'Akte 1', exact: true }).click();
        await sidebar(page).getByRole('button', { name: 'Threads', exact: true }).click();
        const composer = page.getByLabel('Run instruction');
        await composer.fill('Add the missing guard clause');
        await composer.press('Enter');
        await page.getByTestId('assistant-turn').last().getByText('Added the missing guard clause.').waitFor();
        await page.getByRole('img', { name: 'Agent running' }).waitFor({ state: 'detached' });
        await check('the overview with its chat');
        for (const name of ['Vault', 'Review', 'Tasks', 'Timeline', 'Context', 'Team', 'Table']) {
          await views(page).getByRole('tab', { name }).click();
          if (name === 'Table') await page.getByTestId('table-tab').getByText('critical cells confirmed').waitFor();
          await check(`the ${name} tab`);
        }
        for (const name of [/^Changes/, /^Checks/, /^Review/, /^All files/]) {
          await inspectorTabs(page).getByRole('tab', { name }).click();
          await check(`the inspector's ${name}`);
          if (String(name) !== String(/^Review/)) continue;
          // The roster tells a run by its title and start, as its card shows them, never by the program's ids.
          const roster = await page.getByTestId('run-roster').ariaSnapshot();
          assert.match(roster, /- button "Stop Add the missing guard clause, started \d\d:\d\d:\d\d" \[disabled\]/, roster);
          assert.match(roster, /Started \d\d:\d\d:\d\d/, roster);
          assert.doesNotMatch(roster, /\brun-\d{10,}|\bchat-/, roster);
        }
      });

      await t.test('a staged packet in the Review tab and the changes view', async () => {
        await sidebar(page).getByRole('button', { name: 'Customize' }).click();
        const view = page.getByTestId('customize');
        await view.getByRole('navigation', { name: 'Sections' }).getByRole('button', { name: /^Tavrins/ }).click();
        await view.getByRole('button', { name: /Transcript to user stories/ }).click();
        await check('Customize with an entry open');
        await view.getByRole('button', { name: 'Run', exact: true }).click();
        await page.getByTestId('review-tab').getByTestId('packet').filter({ hasText: 'packet-f03' }).waitFor();
        await check('the Review tab with a packet');
        await inspectorTabs(page).getByRole('tab', { name: /^Changes/ }).click();
        await page.getByTestId('changes-view').getByRole('heading', { name: 'Changes' }).waitFor();
        await check('the changes view');
        await inspectorTabs(page).getByRole('tab', { name: 'All files' }).click();
      });

      await t.test('each Settings section', async () => {
        await sidebar(page).getByRole('button', { name: 'Settings', exact: true }).click();
        // A switch's row is its label: a press on its title toggles it.
        const notice = page.getByRole('switch', { name: 'Completion notice' });
        const before = await notice.isChecked();
        await page.getByText('Completion notice', { exact: true }).click();
        assert.equal(await notice.isChecked(), !before, 'a press on the title toggles its switch');
        await page.getByText('Completion notice', { exact: true }).click();
        await page.getByRole('switch', { name: 'Developer Mode' }).check();
        const sections = page.getByRole('navigation', { name: 'Settings sections' });
        for (const name of ['General', 'Models', 'Harnesses', 'Privacy', 'Connectors & Tools', 'Policies', 'Developer Mode']) {
          await sections.getByRole('button', { name }).click();
          await page.getByRole('region', { name, exact: true }).waitFor();
          await check(`Settings › ${name}`);
          // The page says it is English, and every label of it is.
          const words = await page.getByRole('region', { name, exact: true }).ariaSnapshot();
          assert.doesNotMatch(words, GERMAN_WORDS, `Settings › ${name}`);
        }
        assert.equal(await page.getAttribute('html', 'lang'), 'en');
        await page.getByRole('button', { name: '← Back' }).click();
        await page.getByTestId('terminal').waitFor();
        await check('the workbench with the terminal');
      });

      await t.test('at 640x400 with the inspector folded, and its drawer open', async () => {
        await page.setViewportSize({ width: 640, height: 400 });
        await page.locator('.inspector.collapsed').waitFor();
        await check('the folded inspector');
        await page.locator('.topbar').getByRole('button', { name: 'Show inspector' }).click();
        await page.getByTestId('inspector').waitFor();
        await check('the inspector\'s drawer');
        await page.keyboard.press('Escape');
        await page.getByRole('button', { name: 'Toggle sidebar' }).first().click();
        await sidebar(page).waitFor();
        await check('the rail\'s drawer');
      });
    });
  });

  // Two packets side by side, each with its gate, its groups and its diffs:
  // the sample workspace that the page shows when no program answers.
  it('tell two packets\' parts apart in the Review tab and the changes view', { timeout: 60_000 }, async () => {
    await withPage(async (page) => {
      await page.route('**/__bridge/**', (route) => route.abort());
      await page.setViewportSize({ width: 1366, height: 768 });
      await page.goto(server.url);
      await page.getByTestId('library').getByRole('button', { name: /Sample workspace/ }).first().click();
      await views(page).getByRole('tab', { name: 'Review' }).click();
      assert.equal(await page.getByTestId('review-tab').getByTestId('packet').count(), 2);
      for (const state of ['the Review tab', 'the changes view']) {
        if (state === 'the changes view') await inspectorTabs(page).getByRole('tab', { name: /^Changes/ }).click();
        await checkState(page, state);
      }
    });
  });
});
