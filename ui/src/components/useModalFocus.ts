import { useCallback, useContext, useEffect, useRef } from 'react';
import type { RefObject } from 'react';
import { returnTarget, trappedTab } from '../logic/focus';
import { CONTROLS, FIELDS, shown } from './focusable';
import { ModalRegistry } from './modals';

// The frame's part behind every modal: its rail, its view and their docks.
const BEHIND_MODALS = '.frame-content';

/**
 * Makes the page behind a modal inert, so that neither the keyboard nor
 * assistive technology reaches it, and answers how to undo that. This alone
 * makes a dialog modal, not aria-modal: that tells a screen reader that
 * nothing outside the dialog is there, and the page's live regions stand
 * outside every modal, so what they said while a dialog was open (a
 * creation, a refusal) could go unheard. Modals may
 * stand one over another (a dialog over the source reader), so the part
 * counts them. The attribute is set here, not rendered, so that it is gone
 * at once when the last modal closes, before the focus goes back behind it.
 */
function inertBehind(): () => void {
  const part = document.querySelector<HTMLElement>(BEHIND_MODALS);
  if (part === null) return () => undefined;
  part.dataset.modals = String(Number(part.dataset.modals ?? '0') + 1);
  part.inert = true;
  return () => {
    const left = Number(part.dataset.modals ?? '1') - 1;
    if (left > 0) {
      part.dataset.modals = String(left);
      return;
    }
    delete part.dataset.modals;
    part.inert = false;
  };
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
export function useModalFocus(
  box: RefObject<HTMLElement | null>,
  onEscape: () => void,
  returnFocus?: () => HTMLElement | null,
): (e: React.KeyboardEvent) => void {
  const escape = useRef(onEscape);
  escape.current = onEscape;
  const back = useRef(returnFocus);
  back.current = returnFocus;
  const register = useContext(ModalRegistry);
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
    const release = inertBehind();
    const unregister = register();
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
      release();
      unregister();
      returnTarget([back.current?.() ?? null, opener, menuButton])?.focus();
    };
  }, [box, onTab, register]);
  return onTab;
}
