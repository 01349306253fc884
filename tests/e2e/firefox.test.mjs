import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { createMatter, waitUntil, withPage } from './browser.mjs';
import { firefoxMissing, withFirefoxPage } from './firefox.mjs';
import { repoRoot, startServer } from './server.mjs';

process.env.TAVRINS_HARNESS_LIVE = '0';

const axeSource = await readFile(createRequire(path.join(repoRoot, 'ui/package.json')).resolve('axe-core/axe.min.js'), 'utf8');

// WCAG 2.0 to 2.2 at levels A and AA, and the rule that a control's name
// holds the words it shows (axe counts it as experimental, so it is asked for).
const TAGS = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa'];
const ALSO = { 'label-content-name-mismatch': { enabled: true } };

const SIZE = { width: 1366, height: 768 };

const whyNoFirefox = await firefoxMissing();
if (whyNoFirefox !== null) console.log(`# the walk in Firefox is skipped: ${whyNoFirefox}`);

/** The two engines, each with a page of the window's size; a test drives either through the same few calls. */
const engines = [
  {
    name: 'chromium',
    skip: false,
    open: (body) =>
      withPage(async (page) => {
        await page.setViewportSize(SIZE);
        return body(page);
      }),
  },
  { name: 'Firefox', skip: whyNoFirefox ?? false, open: (body) => withFirefoxPage(body, SIZE) },
];

/** Waits until `test(arg)` holds in the page, in either engine; the patience only ends a hang. */
const until = (page, test, arg, what) => waitUntil(`${what} came`, () => page.evaluate(test, arg));

/** Presses the control under `scope` whose name or text is `name`, as a pointer does. */
const press = (page, scope, name) =>
  page.evaluate(
    ({ scope, name }) => {
      const el = [...document.querySelectorAll(`${scope} button, ${scope} [role="menuitem"]`)].find(
        (b) => (b.getAttribute('aria-label') ?? b.textContent).trim() === name,
      );
      if (el === undefined) throw new Error(`no control "${name}" in ${scope}`);
      el.click();
    },
    { scope, name },
  );

/**
 * Marks every control that Tab must reach: one that takes the focus from
 * the keyboard, is laid out (hidden from the eye or not) and is not inert
 * behind a modal, disabled or hidden from assistive technology; of a group
 * of radio buttons the checked one (or the first), as the arrows move
 * within it. Answers how many.
 */
function markControls() {
  let n = 0;
  const groups = new Set();
  for (const el of document.querySelectorAll('[data-walk]')) delete el.dataset.walk;
  for (const el of document.querySelectorAll('a[href], button, input, select, textarea, summary, [tabindex]')) {
    if (el.closest('[inert], [aria-hidden="true"]') !== null || el.disabled || el.tabIndex < 0 || el.getClientRects().length === 0) continue;
    if (el.type === 'radio') {
      const group = [...document.querySelectorAll(`input[type="radio"][name="${CSS.escape(el.name)}"]`)];
      if (groups.has(el.name) || el !== (group.find((r) => r.checked) ?? group[0])) continue;
      groups.add(el.name);
    }
    n += 1;
    el.dataset.walk = `c${n}`;
  }
  return n;
}

/** Where the focus is: its mark (null for no control of ours) and a short name for the answer. */
function focusStop() {
  const el = document.activeElement;
  if (el === null || el === document.body || el === document.documentElement) return { mark: 'none', name: '' };
  const name = (el.getAttribute('aria-label') || el.textContent || el.tagName).trim().replace(/\s+/g, ' ').slice(0, 60);
  return { mark: el.dataset.walk ?? null, name: `${el.tagName.toLowerCase()} "${name}"` };
}

/** The controls Tab never reached, and the stops it made that are no control, after a round of the page. */
async function keyboardWalk(page) {
  const controls = await page.evaluate(markControls);
  const names = await page.evaluate(() => Object.fromEntries([...document.querySelectorAll('[data-walk]')].map((el) => [el.dataset.walk, (el.getAttribute('aria-label') || el.textContent || el.outerHTML).trim().replace(/\s+/g, ' ').slice(0, 80)])));
  const reached = new Set();
  const extra = new Set();
  let first = null;
  for (let i = 0; i < 2 * controls + 20; i += 1) {
    await page.keyboard.press('Tab');
    const stop = await page.evaluate(focusStop);
    if (stop.mark === 'none') continue;
    if (stop.mark === null) {
      extra.add(stop.name);
      continue;
    }
    if (stop.mark === first) break;
    first ??= stop.mark;
    reached.add(stop.mark);
  }
  const missed = Object.entries(names)
    .filter(([mark]) => !reached.has(mark))
    .map(([, name]) => name);
  return { missed, extra: [...extra] };
}

/** axe's findings at levels A and AA, one line per rule with its first nodes. */
async function violations(page) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.addScriptTag({ content: axeSource });
  const found = await page.evaluate(
    async ({ tags, also }) => (await window.axe.run(document, { runOnly: { type: 'tag', values: tags }, rules: also, resultTypes: ['violations'] })).violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.slice(0, 3).map((n) => n.target.join(' ')) })),
    { tags: TAGS, also: ALSO },
  );
  return found.map((v) => `${v.id} (${v.impact}): ${v.nodes.join(' | ')}`);
}

/** The states the walk checks, each brought about from the one before. */
const states = [
  {
    name: 'the library',
    reach: (page) => until(page, () => document.querySelector('[data-testid="library"] .ws-open') !== null, null, 'the library row'),
  },
  {
    name: 'the create dialog',
    reach: async (page) => {
      await press(page, '[data-testid="library"]', 'New project');
      await until(page, () => document.querySelector('[role="dialog"]')?.contains(document.activeElement) === true, null, 'the dialog with the focus');
    },
    leave: async (page) => {
      await page.keyboard.press('Escape');
      await until(page, () => document.querySelector('[role="dialog"]') === null, null, 'the dialog closed');
    },
  },
  {
    name: 'the workbench with its files',
    reach: async (page) => {
      await page.evaluate(() => document.querySelector('[data-testid="library"] .ws-open').click());
      await until(page, () => document.querySelectorAll('[data-testid="file-tree"] [role="treeitem"]').length === 5, null, 'the file tree');
    },
  },
];

// The page's first states in both engines: Tab reaches every control and
// stops at nothing else, and axe finds nothing at levels A and AA.
describe('the keyboard walk and the audit in chromium and Firefox', { timeout: 300_000 }, () => {
  let server;

  before(async () => {
    server = await startServer();
    await createMatter(server, 'Akte 1', { 'brief.txt': 'a\n', 'claim.txt': 'b\n', 'letter.txt': 'c\n', 'notes.txt': 'd\n', 'court/order.txt': 'e\n' });
  });

  after(async () => {
    await server?.stop();
  });

  for (const engine of engines) {
    it(`in ${engine.name}, Tab reaches every control and axe finds no fault`, { skip: engine.skip, timeout: 240_000 }, async (t) => {
      await engine.open(async (page) => {
        await page.goto(server.url);
        for (const state of states) {
          await state.reach(page);
          await t.test(state.name, async () => {
            const walk = await keyboardWalk(page);
            assert.deepEqual(walk.missed, [], `${state.name}: controls Tab never reached`);
            assert.deepEqual(walk.extra, [], `${state.name}: stops of Tab that are no control`);
            assert.deepEqual(await violations(page), [], `${state.name}: axe`);
          });
          await state.leave?.(page);
        }
      });
    });
  }
});
