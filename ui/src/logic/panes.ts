// The workbench's two resizable panes. Widths live only as long as the page:
// they are not stored.
export type Pane = 'rail' | 'inspector';

export const PANE_LIMITS: Record<Pane, { min: number; max: number; initial: number }> = {
  rail: { min: 340, max: 520, initial: 380 },
  inspector: { min: 320, max: 640, initial: 350 },
};

// At this window width and below the panes keep their layout widths.
export const RESIZE_LIMIT_WIDTH = 1100;

export function resizeEnabled(windowWidth: number): boolean {
  return windowWidth > RESIZE_LIMIT_WIDTH;
}

export function clampPaneWidth(pane: Pane, width: number): number {
  const { min, max } = PANE_LIMITS[pane];
  return Math.min(max, Math.max(min, Math.round(width)));
}

// The rail sits left of its resizer and grows as the pointer moves right; the
// inspector sits right of its resizer and grows as the pointer moves left.
export function widthAfterDrag(pane: Pane, startWidth: number, startX: number, x: number): number {
  const delta = pane === 'rail' ? x - startX : startX - x;
  return clampPaneWidth(pane, startWidth + delta);
}
