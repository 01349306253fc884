import { invoke, hasWindowBridge } from '../bridge';

/** A strip the desktop window can be dragged by; in a browser it is plain space. */
export function DragRegion({ className }: { className: string }) {
  return (
    <div
      className={className}
      data-drag-region
      onPointerDown={(e) => {
        if (e.button === 0 && hasWindowBridge(window)) void invoke('plugin:window|start_dragging').catch(() => undefined);
      }}
    />
  );
}
