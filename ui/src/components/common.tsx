import { useEffect, useRef } from 'react';
import type { ReactNode, RefObject } from 'react';
import { invoke, hasWindowBridge } from '../bridge';
import { Icon } from './Icon';

/** Closes a menu on a press outside it and on Escape. */
export function useDismiss(open: boolean, ref: RefObject<HTMLElement | null>, close: () => void): void {
  useEffect(() => {
    if (!open) return;
    const onPress = (e: PointerEvent) => {
      if (ref.current && !ref.current.contains(e.target as Node)) close();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') close();
    };
    document.addEventListener('pointerdown', onPress);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('pointerdown', onPress);
      document.removeEventListener('keydown', onKey);
    };
  }, [open, ref, close]);
}

export function Pill({ children, tone }: { children: ReactNode; tone?: string }) {
  return <span className={`pill${tone ? ` pill-${tone}` : ''}`}>{children}</span>;
}

/** A modal: closes on its "✕", on Escape and on a press on the backdrop. */
export function Dialog({
  title,
  subtitle,
  label,
  onClose,
  children,
  footer,
  onKeyDown,
}: {
  title?: string;
  subtitle?: string;
  label?: string;
  onClose: () => void;
  children: ReactNode;
  footer?: ReactNode;
  onKeyDown?: (e: React.KeyboardEvent) => boolean;
}) {
  const box = useRef<HTMLDivElement>(null);
  return (
    <div
      className="backdrop"
      onPointerDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
      onKeyDown={(e) => {
        if (onKeyDown?.(e)) return;
        if (e.key === 'Escape') {
          e.stopPropagation();
          onClose();
        }
      }}
    >
      <div className="dialog" role="dialog" aria-modal="true" aria-label={label ?? title} ref={box} tabIndex={-1}>
        <header className="dialog-head">
          <div>
            {title && <h2>{title}</h2>}
            {subtitle && <p className="muted">{subtitle}</p>}
          </div>
          <button type="button" className="icon" aria-label="Close" onClick={onClose}>
            <Icon name="close" />
          </button>
        </header>
        <div className="dialog-body">{children}</div>
        {footer && <footer className="dialog-foot">{footer}</footer>}
      </div>
    </div>
  );
}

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

/** Focuses an element once when it appears. */
export function useAutoFocus<T extends HTMLElement>(): RefObject<T> {
  const ref = useRef<T>(null);
  useEffect(() => {
    ref.current?.focus();
  }, []);
  return ref;
}
