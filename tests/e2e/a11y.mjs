// What the accessibility checks of several walks share: the parts of the
// page that take the focus, as assistive technology sees them, the size
// of the boxes a pointer ticks, and axe's findings at levels A and AA.
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import path from 'node:path';
import { repoRoot } from './server.mjs';

// axe-core comes with the page's packages in ui/.
const axeSource = await readFile(createRequire(path.join(repoRoot, 'ui/package.json')).resolve('axe-core/axe.min.js'), 'utf8');

/** axe's findings at WCAG 2.0 to 2.2 levels A and AA, one line per rule with its first nodes; in chromium or Firefox. */
export async function axeFaults(page) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.addScriptTag({ content: axeSource });
  return page.evaluate(async () =>
    (await window.axe.run(document, { runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa'] }, resultTypes: ['violations'] })).violations.map(
      (v) => `${v.id}: ${v.nodes.slice(0, 3).map((n) => n.target.join(' ')).join(' | ')}`,
    ),
  );
}

// The roles a part that takes the focus may have: a control, or a place the
// page sends the focus to (a heading, a dialog or a drawer, a region that scrolls).
const FOCUS_ROLES = new Set([
  'button', 'link', 'tab', 'menuitem', 'menuitemradio', 'menuitemcheckbox', 'checkbox', 'radio', 'switch',
  'textbox', 'searchbox', 'combobox', 'listbox', 'treeitem', 'slider', 'spinbutton', 'DisclosureTriangle',
  'heading', 'region', 'complementary', 'dialog', 'alertdialog', 'alert', 'group', 'article', 'toolbar', 'tablist', 'tabpanel', 'menu', 'tree', 'grid', 'table',
]);

/**
 * The faults among the parts that take the focus, each {role, name}: one
 * without a name, one that is no control nor a place the page sends the
 * focus to (a bare box the focus lands on does nothing), and a role and name
 * that more than one part shares, which a listener cannot tell apart.
 */
function focusFaultsOf(parts) {
  const seen = new Map();
  const faults = [];
  for (const { role, name } of parts) {
    if (name === '') faults.push(`a focusable ${role} without a name`);
    else if (!FOCUS_ROLES.has(role)) faults.push(`${role} "${name}" takes the focus but is no control`);
    else seen.set(`${role} "${name}"`, (seen.get(`${role} "${name}"`) ?? 0) + 1);
  }
  for (const [key, count] of seen) if (count > 1) faults.push(`${key} takes the focus ${count} times`);
  return faults;
}

/** Whether the element of an accessibility node is a box that scrolls with its controls, kept out of the Tab order (data-scroll-box). */
async function isScrollBox(cdp, node) {
  if (node.backendDOMNodeId === undefined) return false;
  const { node: element } = await cdp.send('DOM.describeNode', { backendNodeId: node.backendDOMNodeId });
  return (element.attributes ?? []).includes('data-scroll-box');
}

/**
 * The focus faults of the page as Chromium's accessibility tree, the one a
 * screen reader reads, gives it. Parts the tree ignores (hidden, or inert
 * behind a modal) are not listed, nor a list's options, which are told
 * apart within their list, nor a box that scrolls with its controls, which
 * the page keeps out of the Tab order (only a click focuses it).
 */
export async function focusFaults(page) {
  const cdp = await page.context().newCDPSession(page);
  try {
    const { nodes } = await cdp.send('Accessibility.getFullAXTree');
    const focusable = nodes.filter((node) => !node.ignored && node.properties?.some((p) => p.name === 'focusable' && p.value.value === true));
    const boxes = await Promise.all(focusable.map((node) => (node.role?.value === 'generic' ? isScrollBox(cdp, node) : false)));
    const parts = focusable
      .filter((_, i) => !boxes[i])
      .map((node) => ({ role: node.role?.value ?? '', name: String(node.name?.value ?? '').trim().replace(/\s+/g, ' ') }))
      .filter(({ role }) => !['RootWebArea', 'WebArea', 'option', 'MenuListOption'].includes(role));
    return focusFaultsOf(parts);
  } finally {
    await cdp.detach();
  }
}

/**
 * The parts that take the focus, found from the page's own document, for an
 * engine whose tree a test cannot read (WebKitGTK through its WebDriver):
 * every element that can take the focus, with its role and name as
 * axe-core gives them. Run in the page with axe-core loaded.
 */
export function focusablePartsInPage() {
  const { axe } = window;
  axe.setup(document);
  try {
    const parts = [];
    for (const el of document.querySelectorAll('a[href], button, input, select, textarea, summary, [tabindex]')) {
      if (el.closest('[inert]') !== null || el.disabled || el.hasAttribute('data-scroll-box')) continue;
      const node = axe.utils.getNodeFromTree(el);
      if (node === null || !axe.commons.dom.isVisibleToScreenReaders(node)) continue;
      const role = el.tagName === 'SUMMARY' ? 'DisclosureTriangle' : (axe.commons.aria.getRole(node) ?? el.tagName.toLowerCase());
      parts.push({ role, name: axe.commons.text.accessibleTextVirtual(node).trim().replace(/\s+/g, ' ') });
    }
    return parts;
  } finally {
    axe.teardown();
  }
}

/** The focus faults of `parts` found by focusablePartsInPage. */
export const focusFaultsOfParts = focusFaultsOf;

/**
 * Every shown check box, switch and radio button whose own box is smaller
 * than 24 x 24 CSS pixels, with its name and size. Run in the page.
 */
export function smallTicksInPage() {
  const small = [];
  for (const el of document.querySelectorAll('input[type="checkbox"], input[type="radio"], [role="switch"], [role="checkbox"], [role="radio"]')) {
    const b = el.getBoundingClientRect();
    if (b.width === 0 && b.height === 0) continue;
    if (b.width < 24 - 0.01 || b.height < 24 - 0.01) {
      small.push(`${el.getAttribute('role') ?? el.type} "${el.getAttribute('aria-label') ?? el.labels?.[0]?.textContent?.trim() ?? ''}" is ${Math.round(b.width)} x ${Math.round(b.height)}`);
    }
  }
  return small;
}
