import { useEffect, useState } from 'react';
import type { PointerEvent as ReactPointerEvent } from 'react';
import { PANE_LIMITS, resizeEnabled, widthAfterDrag } from '../logic/panes';
import type { Pane } from '../logic/panes';

// Whether the window is wide enough for the panes to be resized.
export function useResizeEnabled(): boolean {
  const [enabled, setEnabled] = useState(() => resizeEnabled(window.innerWidth));
  useEffect(() => {
    const update = () => setEnabled(resizeEnabled(window.innerWidth));
    window.addEventListener('resize', update);
    return () => window.removeEventListener('resize', update);
  }, []);
  return enabled;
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
