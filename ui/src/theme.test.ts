import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { AA_EDGE, AA_TEXT, contrastRatio, parseColor } from './logic/contrast';

// The dark theme's custom properties as the stylesheet declares them.
const sheet = readFileSync(new URL('./styles.css', import.meta.url), 'utf8');
const root = /:root\s*{([^}]*)}/.exec(sheet)?.[1] ?? '';
const theme = new Map([...root.matchAll(/--([\w-]+):\s*([^;]+);/g)].map((m) => [m[1]!, m[2]!.trim()]));

function colour(name: string) {
  const c = parseColor(theme.get(name) ?? '');
  if (c === null) throw new Error(`--${name} is not a colour in styles.css`);
  return c;
}

const surfaces = ['bg', 'bg-2', 'panel', 'panel-2'];
const controlSurfaces = [...surfaces, 'hover'];
const panes = ['bg', 'bg-2', 'panel'];

type Pair = [fg: string, bg: string, least: number];
const on = (fg: string, bgs: readonly string[], least: number): Pair[] => bgs.map((bg) => [fg, bg, least]);

describe('the dark theme meets WCAG AA', () => {
  it.each<Pair>([
    // Control texts stand on every surface a control can have, hovered included.
    ...on('text', controlSurfaces, AA_TEXT),
    ...on('control-muted', controlSurfaces, AA_TEXT),
    ['on-accent', 'accent', AA_TEXT],
    ['on-accent', 'accent-2', AA_TEXT],
    // Secondary text beside controls, and the change counts, on the panes.
    ...on('muted', panes, AA_TEXT),
    ...on('add', panes, AA_TEXT),
    ...on('del', panes, AA_TEXT),
    // A control's edge against what surrounds it.
    ...on('edge', surfaces, AA_EDGE),
    ['accent', 'panel', AA_EDGE],
  ])('--%s on --%s reaches %d:1', (fg, bg, least) => {
    expect(contrastRatio(colour(fg), colour(bg))).toBeGreaterThanOrEqual(least);
  });
});
