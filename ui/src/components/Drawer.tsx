import { useEffect, useRef } from 'react';
import type { ReactNode } from 'react';
import { returnTarget } from '../logic/focus';
import type { Pane } from '../logic/panes';
import { CONTROLS, shown } from './focusable';

/**
 * A folded pane opened over the work. It takes the focus, closes on Escape
 * and on a press outside it (but not on its own toggles, marked with
 * `data-opens` and the pane's name, nor in a dialog above it), and gives the
 * focus back to what had it before.
 */
export function Drawer({
  pane,
  label,
  className,
  testId,
  onClose,
  children,
}: {
  pane: Pane;
  label: string;
  className: string;
  testId?: string;
  onClose: () => void;
  children: ReactNode;
}) {
  const box = useRef<HTMLElement>(null);
  const close = useRef(onClose);
  close.current = onClose;
  useEffect(() => {
    const drawer = box.current;
    if (drawer === null) return;
    const active = document.activeElement;
    const opener = active instanceof HTMLElement && active !== document.body && !drawer.contains(active) ? active : null;
    const first = [...drawer.querySelectorAll<HTMLElement>(CONTROLS)].find(shown);
    (first ?? drawer).focus({ preventScroll: true });
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || e.defaultPrevented) return;
      // A menu open in it, or a dialog above it, takes the key first.
      if (drawer.querySelector('[role="menu"]') !== null || document.querySelector('[role="dialog"]') !== null) return;
      e.preventDefault();
      close.current();
    };
    const onPress = (e: PointerEvent) => {
      const target = e.target instanceof Element ? e.target : null;
      if (target === null || drawer.contains(target) || target.closest(`[data-opens="${pane}"], .backdrop`) !== null) return;
      close.current();
    };
    document.addEventListener('keydown', onKey);
    document.addEventListener('pointerdown', onPress);
    return () => {
      document.removeEventListener('keydown', onKey);
      document.removeEventListener('pointerdown', onPress);
      // Where a press outside put the focus on another control, it stays there.
      const now = document.activeElement;
      if (now === null || now === document.body || drawer.contains(now)) returnTarget([opener])?.focus();
    };
  }, [pane]);
  return (
    <aside ref={box} className={className} aria-label={label} data-testid={testId} data-drawer={pane} tabIndex={-1}>
      {children}
    </aside>
  );
}
