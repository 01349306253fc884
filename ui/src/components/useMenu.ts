import { useCallback, useEffect, useRef, useState } from 'react';
import type { KeyboardEvent as ReactKeyboardEvent, RefObject } from 'react';
import { menuStep } from '../logic/focus';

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

// Every item takes the focus, a shut one too (it says aria-disabled), so a menu
// opens on its first item whatever its state; an item marked data-menu-aside
// (a row's secondary action) is reached from its row by the side arrows.
const MENU_ITEMS = ':is([role="menuitem"], [role="menuitemradio"], [role="menuitemcheckbox"]):not([data-menu-aside])';
const MENU_ASIDE = '[data-menu-aside]';

/** What a menu button and its menu take from `useMenu`. */
export interface Menu {
  open: boolean;
  /** Closes the menu; the focus goes back to its button when it was in the menu. */
  close(): void;
  /** The element that holds the button and the menu. */
  anchor: RefObject<HTMLDivElement>;
  anchorProps: { onBlur(e: React.FocusEvent): void };
  buttonProps: {
    ref: RefObject<HTMLButtonElement>;
    'aria-haspopup': 'menu';
    'aria-expanded': boolean;
    onClick(): void;
    onKeyDown(e: ReactKeyboardEvent): void;
  };
  menuProps: { ref: RefObject<HTMLDivElement>; tabIndex: -1; onKeyDown(e: ReactKeyboardEvent): void };
}

/**
 * A menu button: opening the menu puts the focus on its first item (its
 * last when opened by Up); Up, Down, Home and End move among the enabled
 * items; Escape closes it and gives the focus back to the button, as a
 * choice does. A press outside, or the focus leaving it, closes it too.
 */
export function useMenu(): Menu {
  const [open, setOpen] = useState(false);
  const anchor = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const openAt = useRef<'first' | 'last'>('first');
  const close = useCallback(() => {
    const active = document.activeElement;
    const back = active === null || active === document.body || (menu.current?.contains(active) ?? false);
    setOpen(false);
    if (back) button.current?.focus();
  }, []);
  useDismiss(open, anchor, close);
  useEffect(() => {
    if (!open || menu.current === null) return;
    fitMenu(menu.current);
    const items = [...menu.current.querySelectorAll<HTMLElement>(MENU_ITEMS)];
    focusInMenu(menu.current, (openAt.current === 'last' ? items.at(-1) : items[0]) ?? menu.current);
    openAt.current = 'first';
  }, [open]);
  const onMenuKey = useCallback(
    (e: ReactKeyboardEvent) => {
      if (e.key === 'Escape') {
        // The menu is the innermost thing open: a dialog or drawer around it stays.
        e.preventDefault();
        e.stopPropagation();
        close();
        return;
      }
      const box = menu.current;
      if (box === null) return;
      const aside = asideStep(e.key, document.activeElement);
      if (aside !== null) {
        e.preventDefault();
        focusInMenu(box, aside);
        return;
      }
      const items = [...box.querySelectorAll<HTMLElement>(MENU_ITEMS)];
      const at = document.activeElement instanceof HTMLElement ? document.activeElement : null;
      // From an aside the steps go on from its row's item.
      const from = at?.matches(MENU_ASIDE) ? (at.parentElement?.querySelector<HTMLElement>(MENU_ITEMS) ?? at) : at;
      const next = menuStep(e.key, items.indexOf(from as HTMLElement), items.length);
      const item = next === null ? undefined : items[next];
      if (item === undefined) return;
      e.preventDefault();
      focusInMenu(box, item);
    },
    [close],
  );
  return {
    open,
    close,
    anchor,
    anchorProps: {
      onBlur: (e) => {
        if (open && !(anchor.current?.contains(e.relatedTarget as Node | null) ?? false)) setOpen(false);
      },
    },
    buttonProps: {
      ref: button,
      'aria-haspopup': 'menu',
      'aria-expanded': open,
      onClick: () => (open ? close() : setOpen(true)),
      onKeyDown: (e) => {
        if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
        e.preventDefault();
        openAt.current = e.key === 'ArrowUp' ? 'last' : 'first';
        setOpen(true);
      },
    },
    menuProps: { ref: menu, tabIndex: -1, onKeyDown: onMenuKey },
  };
}

/** Right from an item to its row's aside, Left from the aside back to the item; null for any other move. */
function asideStep(key: string, active: Element | null): HTMLElement | null {
  if (!(active instanceof HTMLElement) || active.parentElement === null) return null;
  const row = active.parentElement;
  if (key === 'ArrowRight' && !active.matches(MENU_ASIDE)) return row.querySelector<HTMLElement>(`:scope > ${MENU_ASIDE}`);
  if (key === 'ArrowLeft' && active.matches(MENU_ASIDE)) return row.querySelector<HTMLElement>(`:scope > ${MENU_ITEMS}`);
  return null;
}

/**
 * The props of one menu item. A shut item keeps the focus and says so with
 * aria-disabled, and choosing it (a click, Enter or Space) does nothing.
 */
export function menuItemProps(enabled: boolean, choose: () => void): { 'aria-disabled'?: true; onClick(): void } {
  return enabled ? { onClick: choose } : { 'aria-disabled': true, onClick: () => undefined };
}

/** Holds a menu to the room between its button and the window's edge it opens towards. */
function fitMenu(menu: HTMLElement): void {
  const box = menu.getBoundingClientRect();
  const room = menu.classList.contains('menu-up') ? box.bottom - 8 : window.innerHeight - box.top - 8;
  if (box.height > room) menu.style.maxHeight = `${Math.max(room, 96)}px`;
}

/**
 * Focuses an item without scrolling the panes around the menu (a menu that
 * opens upwards would otherwise pull its pane along), and scrolls the menu
 * itself where it is taller than its room.
 */
function focusInMenu(menu: HTMLElement, item: HTMLElement): void {
  item.focus({ preventScroll: true });
  if (item === menu) return;
  const room = menu.getBoundingClientRect();
  const at = item.getBoundingClientRect();
  if (at.top < room.top) menu.scrollTop -= room.top - at.top;
  else if (at.bottom > room.bottom) menu.scrollTop += at.bottom - room.bottom;
}
