// Headless Debian chromium through playwright-core, one throwaway profile per page.
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { request } from 'node:http';
import { PATIENCE_MS } from './patience.mjs';
import { repoRoot } from './server.mjs';

// playwright-core is installed with the page's packages in ui/.
const { chromium } = createRequire(path.join(repoRoot, 'ui/package.json'))('playwright-core');

// The window's minimum, its default and a large desktop window.
export const SIZES = [
  { width: 960, height: 640 },
  { width: 1200, height: 800 },
  { width: 1400, height: 900 },
];

// Screenshots go under the build, where they are looked at after a run and never committed.
export const artifactsDir = process.env.TAVRINS_E2E_SCREENSHOTS ?? path.join(repoRoot, 'build/e2e-screenshots');

const chromiumArgs = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
  '--disable-quic',
];

/**
 * Counts, in the page, its calls of the program whose answers it has not
 * read yet, for `settled`. Runs before the page's own scripts.
 */
function countBridgeCalls() {
  const fetch = window.fetch;
  window.__bridgeCallsOpen = 0;
  window.fetch = function (input, init) {
    const answer = fetch.call(this, input, init);
    const url = typeof input === 'string' ? input : (input?.url ?? String(input));
    if (!url.includes('/__bridge/')) return answer;
    window.__bridgeCallsOpen += 1;
    // Done once the body is in, as the page's own reading of it is.
    const done = () => (window.__bridgeCallsOpen -= 1);
    answer.then((response) => response.clone().text()).then(done, done);
    return answer;
  };
}

/**
 * Waits until the page has done what the last step set going: every call
 * it made of the program answered, and `frames` frames drawn in a row with
 * no change of the document and no scrolling. What a step shows (a layout,
 * an announcement, a notice) is then all there, and whatever is not there
 * is not coming from that step. The bound only stops a page that never
 * settles.
 */
export async function settled(page, { frames = 3, withinMs = PATIENCE_MS } = {}) {
  await page.evaluate(
    async ({ frames, withinMs }) => {
      let changed = true;
      const change = () => (changed = true);
      const observer = new MutationObserver(change);
      observer.observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
      document.addEventListener('scroll', change, true);
      const end = performance.now() + withinMs;
      try {
        for (let quiet = 0; quiet < frames; ) {
          await new Promise((resolve) => requestAnimationFrame(resolve));
          if (performance.now() > end) throw new Error(`the page did not settle within ${withinMs} ms (${window.__bridgeCallsOpen} calls open)`);
          quiet = changed || window.__bridgeCallsOpen > 0 ? 0 : quiet + 1;
          changed = false;
        }
      } finally {
        observer.disconnect();
        document.removeEventListener('scroll', change, true);
      }
    },
    { frames, withinMs },
  );
}

/** Asks `check` every `everyMs` until it answers true; fails naming `what` after `withinMs`. */
export async function waitUntil(what, check, { withinMs = PATIENCE_MS, everyMs = 100 } = {}) {
  const end = Date.now() + withinMs;
  while (!(await check())) {
    assert.ok(Date.now() < end, `timed out waiting until ${what}`);
    await new Promise((resolve) => setTimeout(resolve, everyMs));
  }
}

/**
 * Awaits `wait`, one of Playwright's waits for an event, which gives up only
 * once the patience is over; the test then fails in the words of
 * `failure()`, which may tell what the page shows instead.
 */
export async function orFail(wait, failure) {
  try {
    return await wait;
  } catch (error) {
    assert.fail(`${await failure()} (${error.message.split('\n')[0]})`);
  }
}

/**
 * Runs `body(page)` in a fresh browser and closes everything afterwards;
 * `deviceScaleFactor` 2 stands for a page zoomed to 200 %, and
 * `minimumFontSize` is the browser's setting of that name, which raises every
 * smaller text to it (the profile's preference: Chromium has no switch for it).
 */
export async function withPage(body, { deviceScaleFactor = 1, minimumFontSize = 0 } = {}) {
  const profile = await mkdtemp(path.join(tmpdir(), 'tavrins-chromium-'));
  if (minimumFontSize > 0) {
    await mkdir(path.join(profile, 'Default'));
    await writeFile(path.join(profile, 'Default', 'Preferences'), JSON.stringify({ webkit: { webprefs: { minimum_font_size: minimumFontSize } } }));
  }
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: chromiumArgs,
    // A desktop window draws its scrollbars; headless hides them unless told otherwise,
    // and then neither layouts nor screenshots show what a user sees.
    ignoreDefaultArgs: ['--hide-scrollbars'],
    timeout: PATIENCE_MS,
    viewport: { width: 1400, height: 900 },
    deviceScaleFactor,
  });
  try {
    // Every wait of Playwright's in each of its pages (for an element, a
    // state, a response, an action's target) is for the event itself; the
    // patience only ends a hang.
    context.setDefaultTimeout(PATIENCE_MS);
    await context.addInitScript(countBridgeCalls);
    const page = context.pages()[0] ?? (await context.newPage());
    return await body(page);
  } finally {
    await context.close();
    await rm(profile, { recursive: true, force: true });
  }
}

export async function screenshot(page, name) {
  await mkdir(artifactsDir, { recursive: true });
  await page.screenshot({ path: path.join(artifactsDir, name), fullPage: true });
}

/** One raw call to the serve front door: status code and body text. */
export function post(server, headers, body) {
  return new Promise((resolve, reject) => {
    const req = request(
      {
        host: '127.0.0.1',
        port: server.port,
        path: '/__bridge/invoke',
        method: 'POST',
        headers: { 'Content-Type': 'application/json', ...headers },
        // A stall of the connection this long is a hang, not a slow call.
        timeout: PATIENCE_MS,
      },
      (res) => {
        let text = '';
        res.setEncoding('utf8');
        res.on('data', (chunk) => {
          text += chunk;
        });
        res.on('end', () => resolve({ status: res.statusCode, text }));
      },
    );
    req.on('timeout', () => req.destroy(new Error('request timed out')));
    req.on('error', reject);
    req.end(JSON.stringify(body));
  });
}

/** Calls a command with the page's token; the parsed {resolved} or {rejected} answer. */
export async function command(server, cmd, args = null) {
  const reply = await post(server, { 'X-Tavrins-Token': server.token }, { cmd, args, window: 'main' });
  return JSON.parse(reply.text);
}

/**
 * Creates the workspace "ws1" named `displayName` from a source folder under
 * the server's home that holds `files` (relative path → text).
 */
export async function createMatter(server, displayName, files = { 'notes.txt': 'Akte\n' }) {
  const source = path.join(server.home, 'home', 'matter');
  for (const [relative, text] of Object.entries(files)) {
    await mkdir(path.dirname(path.join(source, relative)), { recursive: true });
    await writeFile(path.join(source, relative), text);
  }
  const created = await command(server, 'workspace_create', { req: ['ws1', displayName, source] });
  assert.ok(created.resolved, JSON.stringify(created));
}

/**
 * Fails unless the backend serves every named command. A malformed request
 * is enough to tell: a served command rejects it on its own terms, an
 * unknown one with "Command … not found".
 */
export async function assertServed(server, names) {
  for (const name of names) {
    const reply = await command(server, name, { req: [] });
    const missing = typeof reply.rejected === 'string' && /Command \S+ not found/.test(reply.rejected);
    assert.ok(!missing, `the page needs ${name}, which the backend does not serve: ${reply.rejected}`);
  }
}

/** Creates a quick-start project called `name` under `parent` from the library's "New project". */
export async function quickStart(page, parent, name) {
  await page.getByRole('button', { name: 'New project' }).click();
  const dialog = page.getByRole('dialog', { name: 'Create project' });
  await dialog.getByPlaceholder('My project').fill(name);
  await dialog.getByPlaceholder('Choose where to create the project').fill(parent);
  await dialog.getByRole('button', { name: 'Create', exact: true }).click();
  await page.getByTestId('notice').getByText('Review step ready').waitFor();
  await dialog.getByRole('button', { name: 'Create', exact: true }).click();
  await page.getByTestId('notice').getByText('Workspace created').waitFor();
}

/** A packet's "Apply", "Apply selected" or "Discard" button, whose name carries the packet's name ("packet 3"). */
export const packetButton = (packet, text) => packet.getByRole('button', { name: new RegExp(`^${text} packet \\d+$`) });

/**
 * What has the focus: its tag, its accessible name or text, and its
 * data-packet-head; null where it fell to the page's body.
 */
export const focused = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    if (el === null || el === document.body) return null;
    return { tag: el.tagName.toLowerCase(), name: (el.getAttribute('aria-label') || el.textContent || '').trim(), packetHead: el.dataset.packetHead ?? null };
  });

export const box = (locator) => locator.boundingBox().then((b) => (assert.ok(b, 'element has no box'), b));

export const overlap = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

export async function assertInView(page, locator, what) {
  const b = await box(locator);
  const { width, height } = page.viewportSize();
  assert.ok(b.x >= 0 && b.y >= 0 && b.x + b.width <= width + 0.5 && b.y + b.height <= height + 0.5, `${what} out of view: ${JSON.stringify(b)}`);
}

/** The document is exactly the window: no page scroll either way. */
export async function assertFrameFits(page, label) {
  const { width, height } = page.viewportSize();
  const doc = await page.evaluate(() => ({
    height: document.documentElement.scrollHeight,
    width: document.documentElement.scrollWidth,
    scrollY: window.scrollY,
  }));
  assert.equal(doc.height, height, `${label}: the document is ${doc.height} px tall in a ${height} px window`);
  assert.equal(doc.width, width, `${label}: the document is ${doc.width} px wide in a ${width} px window`);
  assert.equal(doc.scrollY, 0);
}

/**
 * Every enabled, shown control under `scope` that a pointer would miss:
 * each is scrolled into its pane's view (as a user would scroll to it), and
 * a pointer at the centre of the part of it that its panes leave visible,
 * and a quarter in from each corner of that part, must land on it. The
 * answer names each miss and what was hit instead.
 */
export function coveredControls(page, scope, controls = 'button, select, input, textarea, [role="tab"], [role="menuitem"], a[href]') {
  return page.evaluate(
    ({ scope, controls }) => {
      const name = (el) =>
        el === null
          ? 'nothing'
          : `${el.tagName.toLowerCase()}${el.className && typeof el.className === 'string' ? `.${el.className.split(' ').join('.')}` : ''} "${(el.getAttribute('aria-label') || el.textContent || '').trim().slice(0, 30)}"`;
      // The element's box cut to the window and to every box around it that clips what overflows it.
      const visiblePart = (el) => {
        const b = el.getBoundingClientRect();
        let [left, top, right, bottom] = [b.left, b.top, b.right, b.bottom];
        const cut = (l, t, r, btm) => {
          [left, top, right, bottom] = [Math.max(left, l), Math.max(top, t), Math.min(right, r), Math.min(bottom, btm)];
        };
        cut(0, 0, window.innerWidth, window.innerHeight);
        for (let a = el.parentElement; a !== null && a !== document.documentElement; a = a.parentElement) {
          const style = getComputedStyle(a);
          if (style.overflowX === 'visible' && style.overflowY === 'visible') continue;
          const box = a.getBoundingClientRect();
          cut(box.left + a.clientLeft, box.top + a.clientTop, box.left + a.clientLeft + a.clientWidth, box.top + a.clientTop + a.clientHeight);
        }
        return right - left >= 1 && bottom - top >= 1 ? { x: left, y: top, width: right - left, height: bottom - top } : null;
      };
      const misses = [];
      for (const root of document.querySelectorAll(scope)) {
        for (const el of root.querySelectorAll(controls)) {
          if (el.disabled || el.getAttribute('aria-disabled') === 'true' || getComputedStyle(el).visibility !== 'visible') continue;
          if (el.getBoundingClientRect().width === 0 || el.getBoundingClientRect().height === 0) continue;
          el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
          const r = visiblePart(el);
          if (r === null) {
            misses.push(`${name(el)} stays out of view`);
            continue;
          }
          for (const [fx, fy] of [[0.5, 0.5], [0.25, 0.25], [0.75, 0.25], [0.25, 0.75], [0.75, 0.75]]) {
            const x = r.x + r.width * fx;
            const y = r.y + r.height * fy;
            const hit = document.elementFromPoint(x, y);
            if (hit === el || (hit !== null && el.contains(hit))) continue;
            misses.push(`${name(el)} at ${Math.round(x)},${Math.round(y)} hits ${name(hit)}`);
            break;
          }
        }
      }
      return misses;
    },
    { scope, controls },
  );
}

/**
 * Every control under `scope` whose focus mark a box around it cuts: each is
 * focused from the keyboard, as Tab would (which scrolls it into view), and
 * its outline, drawn outside it, must lie inside every box that clips what
 * overflows it. The answer names each control and the box that cuts it.
 */
export async function clippedFocusMarks(page, scope) {
  // After a key press the page is in keyboard mode, where a focused control shows its mark.
  await page.keyboard.press('Shift');
  return page.evaluate((scope) => {
    const focusable = 'a[href], button:not(:disabled), input:not(:disabled), select:not(:disabled), textarea:not(:disabled), [tabindex]:not([tabindex="-1"])';
    const name = (el) => `${el.tagName.toLowerCase()} "${(el.getAttribute('aria-label') || el.textContent || '').trim().slice(0, 30)}"`;
    const cut = [];
    for (const el of document.querySelectorAll(`${scope} :is(${focusable})`)) {
      if (el.getBoundingClientRect().width === 0 || getComputedStyle(el).visibility !== 'visible') continue;
      el.focus();
      const style = getComputedStyle(el);
      if (style.outlineStyle === 'none') continue;
      const reach = parseFloat(style.outlineOffset) + parseFloat(style.outlineWidth);
      const b = el.getBoundingClientRect();
      const ring = { left: b.left - reach, top: b.top - reach, right: b.right + reach, bottom: b.bottom + reach };
      for (let a = el.parentElement; a !== null && a !== document.documentElement; a = a.parentElement) {
        const around = getComputedStyle(a);
        if (around.overflowX === 'visible' && around.overflowY === 'visible') continue;
        const box = a.getBoundingClientRect();
        const left = box.left + a.clientLeft;
        const top = box.top + a.clientTop;
        const inside = ring.left >= left - 0.5 && ring.top >= top - 0.5 && ring.right <= left + a.clientWidth + 0.5 && ring.bottom <= top + a.clientHeight + 0.5;
        if (!inside) {
          cut.push(`${name(el)} by ${a.tagName.toLowerCase()}.${[...a.classList].join('.')}`);
          break;
        }
      }
    }
    document.activeElement?.blur();
    return cut;
  }, scope);
}
