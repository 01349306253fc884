// Contrast checks of a live page: the browser reports the computed colours of
// every visible control, and the page's own contrast module (compiled from
// ui/src/logic/contrast.ts here, so both use the same arithmetic) rates them.
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import path from 'node:path';
import { repoRoot } from './server.mjs';

const ts = createRequire(path.join(repoRoot, 'ui/package.json'))('typescript');

async function loadContrast() {
  const source = await readFile(path.join(repoRoot, 'ui/src/logic/contrast.ts'), 'utf8');
  const { outputText } = ts.transpileModule(source, {
    compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 },
  });
  return import(`data:text/javascript;base64,${Buffer.from(outputText).toString('base64')}`);
}

export const contrast = await loadContrast();

export const CONTROLS = 'button, select, input, textarea, [role="tab"], [role="menuitem"], a[href]';

/** The background colours from an element up to the root (front first), and the opacity they are seen through. Runs in the page. */
function paintOf(el) {
  const layers = [];
  let fade = 1;
  for (let n = el; n; n = n.parentElement) {
    const style = getComputedStyle(n);
    fade *= Number(style.opacity);
    layers.push(style.backgroundColor);
  }
  return { layers, fade };
}

/** Runs `inPage(paintOf, arg)` in the page, so both readers share one paint walk. */
function evaluateWithPaint(page, inPage, arg) {
  return page.evaluate(`(${inPage})(${paintOf}, ${JSON.stringify(arg)})`);
}

/**
 * The colours of every visible, enabled element that `selector` matches, each
 * text and icon inside it with the background colours from it up to the root
 * (front first), and its edge with what lies around it.
 */
export function readControls(page, selector = CONTROLS) {
  return evaluateWithPaint(
    page,
    (paint, selector) => {
      const shown = (el) => {
        const box = el.getBoundingClientRect();
        return box.width > 0 && box.height > 0 && getComputedStyle(el).visibility === 'visible';
      };
      const hasText = (n) => [...n.childNodes].some((c) => c.nodeType === Node.TEXT_NODE && c.textContent.trim() !== '');
      return [...document.querySelectorAll(selector)]
        .filter((el) => shown(el) && !el.disabled && el.getAttribute('aria-disabled') !== 'true')
        .map((el) => {
          const style = getComputedStyle(el);
          const texts = [el, ...el.querySelectorAll('*')]
            .filter((n) => shown(n) && hasText(n))
            .map((n) => ({ text: n.textContent.trim().slice(0, 40), color: getComputedStyle(n).color, ...paint(n) }));
          const icons = [...el.querySelectorAll('svg')].filter(shown).map((n) => ({ color: getComputedStyle(n).color, ...paint(n) }));
          const bordered = style.borderTopStyle !== 'none' && parseFloat(style.borderTopWidth) > 0;
          return {
            name: el.getAttribute('aria-label') || el.textContent.trim().slice(0, 40) || el.tagName,
            texts,
            icons,
            edge: bordered && el.parentElement ? { color: style.borderTopColor, ...paint(el.parentElement) } : null,
          };
        });
    },
    selector,
  );
}

/**
 * Focuses every shown, focusable element under `scope` in turn, as the
 * keyboard would, and reads its focus mark: its outline, which stands
 * outside it, against what lies around it.
 */
export async function readFocusMarks(page, scope) {
  // After a key press the page is in keyboard mode, where a focused control shows its mark.
  await page.keyboard.press('Shift');
  return evaluateWithPaint(
    page,
    (paint, scope) => {
      const focusable =
        'a[href], button:not(:disabled), input:not(:disabled), select:not(:disabled), textarea:not(:disabled), [tabindex]:not([tabindex="-1"])';
      const marks = [];
      for (const el of document.querySelectorAll(`${scope} :is(${focusable})`)) {
        const box = el.getBoundingClientRect();
        if (box.width === 0 || box.height === 0 || getComputedStyle(el).visibility !== 'visible') continue;
        el.focus();
        const style = getComputedStyle(el);
        const drawn = el.matches(':focus-visible') && style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 1;
        marks.push({
          name: el.getAttribute('aria-label') || el.textContent.trim().slice(0, 40) || el.tagName,
          color: drawn ? style.outlineColor : null,
          ...paint(el.parentElement),
        });
      }
      return marks;
    },
    scope,
  );
}

const base = { r: 20, g: 18, b: 17, a: 1 }; // the page's own background, under everything

function ratio(color, { layers, fade }) {
  const { parseColor, flatten, contrastRatio } = contrast;
  const behind = flatten(layers.map(parseColor).filter(Boolean), base);
  const front = parseColor(color);
  const seen = flatten([{ ...front, a: front.a * fade }], behind);
  return contrastRatio(seen, behind);
}

/** Every shortfall below WCAG AA among the controls read by `readControls`, as readable lines. */
export function shortfalls(controls) {
  const { AA_TEXT, AA_EDGE, parseColor } = contrast;
  const found = [];
  for (const c of controls) {
    for (const t of c.texts) {
      const r = ratio(t.color, t);
      if (r < AA_TEXT) found.push(`${c.name}: text "${t.text}" ${r.toFixed(2)}:1`);
    }
    for (const i of c.icons) {
      const r = ratio(i.color, i);
      if (r < AA_EDGE) found.push(`${c.name}: icon ${r.toFixed(2)}:1`);
    }
    if (c.edge && parseColor(c.edge.color)?.a > 0) {
      const r = ratio(c.edge.color, c.edge);
      if (r < AA_EDGE) found.push(`${c.name}: edge ${r.toFixed(2)}:1`);
    }
  }
  return found;
}

/** The weakest contrast of a control's texts and icons against what they stand on. */
export function weakestContrast(control) {
  return Math.min(...[...control.texts, ...control.icons].map((part) => ratio(part.color, part)));
}

/** Every focus mark below 3:1 against what surrounds it, or missing, as readable lines. */
export function weakFocusMarks(marks) {
  return marks
    .map((m) => (m.color === null ? `${m.name}: no focus mark` : ratio(m.color, m) < contrast.AA_EDGE ? `${m.name}: focus mark ${ratio(m.color, m).toFixed(2)}:1` : null))
    .filter((line) => line !== null);
}
