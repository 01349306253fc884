// The page's two side panes, the rail and the workbench's inspector: how wide
// they are laid out, how far the workbench's may be dragged, and when the
// window is too narrow for them to stand beside the work.
import type { Route } from './history';

export type Pane = 'rail' | 'inspector';

// The workbench's two resizable panes. Widths live only as long as the page:
// they are not stored.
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

// What the work column keeps before a pane gives way to it: the composer's
// text field at 280 px, inside the composer's frame (18 px) and the
// column's margins (32 px), with a little to spare for the top bar's
// breadcrumb, workspace menu and inspector button on one line.
export const WORK_MIN_WIDTH = 360;

// The widths styles.css lays the panes out at: the rail's own width off the
// workbench; on it the default widths where the panes can be dragged, and
// the narrower fixed ones where they cannot. A collapsed inspector keeps a
// strip of its own.
const RAIL_WIDTH = 260;
const NARROW_RAIL_WIDTH = 240;
const NARROW_INSPECTOR_WIDTH = 320;
export const COLLAPSED_INSPECTOR_WIDTH = 46;

export function laidOutWidths(route: Route, windowWidth: number): { rail: number; inspector: number | null } | null {
  if (route === 'settings') return null;
  if (route !== 'workbench') return { rail: RAIL_WIDTH, inspector: null };
  return resizeEnabled(windowWidth)
    ? { rail: PANE_LIMITS.rail.initial, inspector: PANE_LIMITS.inspector.initial }
    : { rail: NARROW_RAIL_WIDTH, inspector: NARROW_INSPECTOR_WIDTH };
}

export type Folds = Record<Pane, boolean>;

/**
 * Which panes fold away so that the work column keeps WORK_MIN_WIDTH: the
 * inspector first, down to its collapsed strip, then the rail. A folded
 * pane opens as a drawer over the work instead of beside it.
 */
export function foldedPanes(route: Route, windowWidth: number): Folds {
  const widths = laidOutWidths(route, windowWidth);
  if (widths === null) return { rail: false, inspector: false };
  const inspector = widths.inspector !== null && windowWidth - widths.rail - widths.inspector < WORK_MIN_WIDTH;
  const strip = widths.inspector === null ? 0 : COLLAPSED_INSPECTOR_WIDTH;
  const rail = windowWidth - widths.rail - strip < WORK_MIN_WIDTH;
  return { rail, inspector };
}
