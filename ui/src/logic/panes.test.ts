import { describe, expect, it } from 'vitest';
import { clampPaneWidth, resizeEnabled, widthAfterDrag } from './panes';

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
