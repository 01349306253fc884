import { useCallback, useEffect, useRef } from 'react';
import type { ReactNode, RefObject } from 'react';
import { invoke, hasWindowBridge } from '../bridge';
import { returnTarget, trappedTab } from '../logic/focus';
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

const CONTROLS =
  'a[href], button:not(:disabled), input:not(:disabled), select:not(:disabled), textarea:not(:disabled), [tabindex]:not([tabindex="-1"])';
const FIELDS = 'input:not(:disabled), select:not(:disabled), textarea:not(:disabled)';

function shown(el: HTMLElement): boolean {
  const box = el.getBoundingClientRect();
  return box.width > 0 && box.height > 0 && getComputedStyle(el).visibility !== 'hidden';
}

/**
 * Holds the focus in a modal while it is open. On opening, the element
 * marked `data-autofocus` takes it, else the first field, else the modal
 * itself, so that Escape and Tab reach the modal at once; on closing it goes
 * back to the control that opened the modal (or to the button of the menu
 * that control was in). The answer is the modal's Tab handler, which keeps
 * Tab and Shift+Tab among the modal's own controls. Where the focus has left
 * the modal anyway (a focused button that turns disabled drops it), Escape
 * still closes the modal and Tab leads back into it.
 */
export function useModalFocus(box: RefObject<HTMLElement | null>, onEscape: () => void): (e: React.KeyboardEvent) => void {
  const escape = useRef(onEscape);
  escape.current = onEscape;
  const onTab = useCallback(
    (e: { key: string; altKey: boolean; ctrlKey: boolean; metaKey: boolean; shiftKey: boolean; preventDefault(): void }) => {
      const modal = box.current;
      if (e.key !== 'Tab' || e.altKey || e.ctrlKey || e.metaKey || modal === null) return;
      const controls = [...modal.querySelectorAll<HTMLElement>(CONTROLS)].filter(shown);
      const next = trappedTab(controls.indexOf(document.activeElement as HTMLElement), controls.length, e.shiftKey);
      if (next === null) return;
      e.preventDefault();
      (controls[next] ?? modal).focus();
    },
    [box],
  );
  useEffect(() => {
    const modal = box.current;
    if (modal === null) return;
    const active = document.activeElement;
    const opener = active instanceof HTMLElement && active !== document.body && !modal.contains(active) ? active : null;
    const menuButton = opener?.closest('[role="menu"]')?.parentElement?.querySelector<HTMLElement>('[aria-haspopup="menu"]') ?? null;
    const fields = [...modal.querySelectorAll<HTMLElement>(FIELDS)].filter(shown);
    (modal.querySelector<HTMLElement>('[data-autofocus]') ?? fields[0] ?? modal).focus();
    // Keys that reach the document from outside the modal; inside, the modal's own handler has them.
    const onKey = (e: KeyboardEvent) => {
      if (modal.contains(document.activeElement)) return;
      if (e.key === 'Escape') {
        e.preventDefault();
        escape.current();
      } else {
        onTab(e);
      }
    };
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('keydown', onKey);
      returnTarget([opener, menuButton])?.focus();
    };
  }, [box, onTab]);
  return onTab;
}

/** A modal: closes on its "✕", on Escape and on a press on the backdrop, and holds the focus while open. */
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
  const onTab = useModalFocus(box, onClose);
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
          return;
        }
        onTab(e);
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
