import { createContext, useCallback, useContext, useEffect, useId, useRef, useState } from 'react';
import type { KeyboardEvent as ReactKeyboardEvent, ReactNode, RefObject } from 'react';
import { invoke, hasWindowBridge } from '../bridge';
import { menuStep, returnTarget, trappedTab } from '../logic/focus';
import type { Pane } from '../logic/panes';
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

/**
 * A tab list as tabs work: Tab reaches it at the selected tab (the first
 * when none is), and Left, Right, Home and End move among its tabs and
 * choose the one they reach.
 */
export function useTabList<T extends HTMLElement = HTMLDivElement>(): { ref: RefObject<T>; onKeyDown(e: ReactKeyboardEvent): void } {
  const ref = useRef<T>(null);
  // After every render, since which tab is selected is what the render says.
  useEffect(() => {
    const tabs = tabsOf(ref.current);
    const stop = tabs.find((t) => t.getAttribute('aria-selected') === 'true') ?? tabs[0];
    for (const t of tabs) t.tabIndex = t === stop ? 0 : -1;
  });
  const onKeyDown = useCallback((e: ReactKeyboardEvent) => {
    if (e.altKey || e.ctrlKey || e.metaKey) return;
    const tabs = tabsOf(ref.current);
    const key = { ArrowRight: 'ArrowDown', ArrowLeft: 'ArrowUp', Home: 'Home', End: 'End' }[e.key];
    const next = key === undefined ? null : menuStep(key, tabs.indexOf(document.activeElement as HTMLElement), tabs.length);
    const tab = next === null ? undefined : tabs[next];
    if (tab === undefined) return;
    e.preventDefault();
    tab.focus();
    tab.click();
  }, []);
  return { ref, onKeyDown };
}

function tabsOf(list: HTMLElement | null): HTMLElement[] {
  return list === null ? [] : [...list.querySelectorAll<HTMLElement>('[role="tab"]:not(:disabled)')];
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

export function Pill({ children, tone, id }: { children: ReactNode; tone?: string; id?: string }) {
  return (
    <span className={`pill${tone ? ` pill-${tone}` : ''}`} id={id}>
      {children}
    </span>
  );
}

/** Whether a modal is open: the frame's notice then stands above it, out of the part made inert. */
export const ModalOpen = createContext(false);
/** How a modal tells the frame it is open; the answer tells it that it closed. */
export const ModalRegistry = createContext<() => () => void>(() => () => undefined);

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

/** A modal: closes on its "✕", on Escape and on a press on the backdrop, and holds the focus while open. */
export function Dialog({
  title,
  subtitle,
  onClose,
  children,
  footer,
  onKeyDown,
  returnFocus,
  describedBy,
}: {
  title: string;
  subtitle?: string;
  onClose: () => void;
  children: ReactNode;
  footer?: ReactNode;
  onKeyDown?: (e: React.KeyboardEvent) => boolean;
  returnFocus?: () => HTMLElement | null;
  /**
   * The id of the text that says what the dialog is about, read after its
   * title as a sentence of its own; the subtitle where none is given.
   */
  describedBy?: string;
}) {
  const box = useRef<HTMLDivElement>(null);
  const onTab = useModalFocus(box, onClose, returnFocus);
  const titleId = useId();
  const subtitleId = useId();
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
      <div
        className="dialog"
        role="dialog"
        aria-labelledby={titleId}
        aria-describedby={describedBy ?? (subtitle ? subtitleId : undefined)}
        ref={box}
        tabIndex={-1}
      >
        {/* A header or footer outside the page's main part is a landmark of the whole page (banner,
            contentinfo), which a screen reader says bare on its way into the dialog: plain boxes here. */}
        <div className="dialog-head">
          <div>
            <h2 id={titleId}>{title}</h2>
            {subtitle && (
              <p className="muted" id={subtitleId}>
                {subtitle}
              </p>
            )}
          </div>
          <button type="button" className="icon" aria-label="Close" onClick={onClose}>
            <Icon name="close" />
          </button>
        </div>
        <div className="dialog-body" {...SCROLLS_WITH_ITS_CONTROLS}>
          {children}
        </div>
        {footer && <div className="dialog-foot">{footer}</div>}
      </div>
    </div>
  );
}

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

/**
 * The props of a box that scrolls and holds controls. Firefox makes every
 * box whose content overflows a Tab stop of its own, which says the whole
 * box and, in a dialog, keeps Tab from coming round to its first field; the
 * controls in it reach it already and the arrows scroll it from them, so it
 * is taken out of the Tab order (a click still focuses it, for the arrows).
 * The mark tells the page's checks that it is no stop of the focus.
 */
export const SCROLLS_WITH_ITS_CONTROLS = { tabIndex: -1, 'data-scroll-box': '' } as const;

/**
 * A box that scrolls is reachable from the keyboard (Tab to it, then the
 * arrows scroll it) exactly while its content overflows it; where nothing
 * inside it takes the focus, no other way would scroll it. While it is such
 * a stop it is a region named `label` (where the box has no name of its
 * own), so that the focus, landing on it, says what it holds and whose it
 * is; once it fits it is plain text again and no stop at all.
 */
export function useScrollStop<T extends HTMLElement>(label?: string): RefObject<T> {
  const ref = useRef<T>(null);
  const name = useRef(label);
  name.current = label;
  useEffect(() => {
    const box = ref.current;
    if (box === null || typeof ResizeObserver === 'undefined') return;
    const update = () => {
      const scrolls = box.scrollWidth > box.clientWidth + 1 || box.scrollHeight > box.clientHeight + 1;
      const named = name.current !== undefined;
      if (scrolls) {
        box.tabIndex = 0;
        if (named) {
          box.setAttribute('role', 'region');
          box.setAttribute('aria-label', name.current ?? '');
        }
      } else {
        for (const attribute of named ? ['tabindex', 'role', 'aria-label'] : ['tabindex']) box.removeAttribute(attribute);
      }
    };
    update();
    const resized = new ResizeObserver(update);
    resized.observe(box);
    const changed = new MutationObserver(update);
    changed.observe(box, { childList: true, subtree: true, characterData: true });
    return () => {
      resized.disconnect();
      changed.disconnect();
    };
  }, []);
  useEffect(() => {
    if (label !== undefined && ref.current?.hasAttribute('aria-label')) ref.current.setAttribute('aria-label', label);
  }, [label]);
  return ref;
}

/** A preformatted text whose long lines scroll sideways, by the keyboard too; `label` names it while it scrolls. */
export function ScrollingPre({ className, label, children }: { className?: string; label: string; children: ReactNode }) {
  const box = useScrollStop<HTMLPreElement>(label);
  return (
    <pre className={className} ref={box}>
      {children}
    </pre>
  );
}

/**
 * An error said beside the control whose action failed. It is brought into
 * its pane's view as it appears, so a refusal below the fold is not missed.
 */
export function InlineError({ text, className = 'error' }: { text: string; className?: string }) {
  const line = useRef<HTMLParagraphElement>(null);
  useEffect(() => {
    line.current?.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  }, [text]);
  return (
    <p className={className} role="alert" ref={line}>
      {text}
    </p>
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
