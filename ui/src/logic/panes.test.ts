import { describe, expect, it } from 'vitest';
import { clampPaneWidth, foldedPanes, resizeEnabled, widthAfterDrag } from './panes';

describe('pane resizing', () => {
  it.each([
    ['rail', 380, 400, 460, 440],
    ['rail', 380, 400, 100, 340],
    ['rail', 380, 400, 900, 520],
    ['inspector', 350, 800, 700, 450],
    ['inspector', 350, 800, 1000, 320],
    ['inspector', 350, 800, 0, 640],
  ] as const)('%s from %i px, pointer %i → %i, gives %i px', (pane, start, from, to, width) => {
    expect(widthAfterDrag(pane, start, from, to)).toBe(width);
  });

  it('clamps to the limits', () => {
    expect(clampPaneWidth('rail', 10)).toBe(340);
    expect(clampPaneWidth('inspector', 10_000)).toBe(640);
  });

  it('is off at 1100 px and below', () => {
    expect(resizeEnabled(1100)).toBe(false);
    expect(resizeEnabled(1101)).toBe(true);
  });
});

describe('panes that give way to the work', () => {
  it.each([
    // The workbench: the default widths leave room above the resize limit,
    // the narrow ones down to 920 px; then the inspector folds, and below
    // 646 px the rail as well.
    ['workbench', 1400, false, false],
    ['workbench', 1101, false, false],
    ['workbench', 960, false, false],
    ['workbench', 920, false, false],
    ['workbench', 919, false, true],
    ['workbench', 683, false, true],
    ['workbench', 646, false, true],
    ['workbench', 645, true, true],
    ['workbench', 640, true, true],
    // The other views have no inspector, and their rail holds down to 620 px.
    ['library', 640, false, false],
    ['customize', 620, false, false],
    ['customize', 619, true, false],
    ['library', 400, true, false],
    // Settings has no pane that could fold.
    ['settings', 320, false, false],
  ] as const)('%s at %i px: rail folded %s, inspector folded %s', (route, width, rail, inspector) => {
    expect(foldedPanes(route, width)).toEqual({ rail, inspector });
  });
});
