import { useMemo, useState, useSyncExternalStore } from 'react';
import type { PointerEvent as ReactPointerEvent } from 'react';
import { PANE_LIMITS, foldedPanes, resizeEnabled, widthAfterDrag } from '../logic/panes';
import type { Folds, Pane } from '../logic/panes';
import { usePageValue } from '../page/context';

function onResize(listener: () => void): () => void {
  window.addEventListener('resize', listener);
  return () => window.removeEventListener('resize', listener);
}

// Each reads a yes or no of the window's width, so that a reader re-renders
// when the answer changes, not at every pixel of a resize.

// Whether the window is wide enough for the panes to be resized.
export function useResizeEnabled(): boolean {
  return useSyncExternalStore(onResize, () => resizeEnabled(window.innerWidth));
}

/** Which panes the window is too narrow for on the current route. */
export function useFoldedPanes(): Folds {
  const route = usePageValue((s) => s.route);
  const rail = useSyncExternalStore(onResize, () => foldedPanes(route, window.innerWidth).rail);
  const inspector = useSyncExternalStore(onResize, () => foldedPanes(route, window.innerWidth).inspector);
  return useMemo(() => ({ rail, inspector }), [rail, inspector]);
}

// A pane's width while the page lives, starting at its default.
export function usePaneWidth(pane: Pane): [number, (width: number) => void] {
  return useState<number>(PANE_LIMITS[pane].initial);
}

type Props = { pane: Pane; width: number; onWidth: (width: number) => void };

// Follows the pointer from a press on the handle until it is released.
export function PaneResizer({ pane, width, onWidth }: Props) {
  const onPointerDown = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    event.preventDefault();
    const handle = event.currentTarget;
    const startX = event.clientX;
    const startWidth = width;
    handle.setPointerCapture(event.pointerId);
    const move = (e: PointerEvent) => onWidth(widthAfterDrag(pane, startWidth, startX, e.clientX));
    const end = () => {
      handle.removeEventListener('pointermove', move);
      handle.removeEventListener('pointerup', end);
      handle.removeEventListener('pointercancel', end);
    };
    handle.addEventListener('pointermove', move);
    handle.addEventListener('pointerup', end);
    handle.addEventListener('pointercancel', end);
  };
  const { min, max } = PANE_LIMITS[pane];
  return (
    <div
      className={`pane-resizer pane-resizer-${pane}`}
      role="separator"
      aria-orientation="vertical"
      aria-label={pane === 'rail' ? 'Resize sidebar' : 'Resize inspector'}
      aria-valuemin={min}
      aria-valuemax={max}
      aria-valuenow={width}
      onPointerDown={onPointerDown}
    />
  );
}
