// Where the focus goes in a modal dialog: Tab keeps it inside, and closing
// gives it back to what opened the dialog, so a keyboard user is never left
// on the page's body or behind the backdrop.

/**
 * Where Tab (or Shift+Tab when `backwards`) moves from the control at
 * `index` among the dialog's `count` controls: the other end when it would
 * leave the dialog, the dialog itself (-1) when it has no control, and null
 * where the browser's own step stays inside. An index of -1 stands for the
 * dialog itself or anything outside it.
 */
export function trappedTab(index: number, count: number, backwards: boolean): number | null {
  if (count === 0) return -1;
  if (index < 0) return backwards ? count - 1 : 0;
  if (backwards && index === 0) return count - 1;
  if (!backwards && index === count - 1) return 0;
  return null;
}

/**
 * The control that takes the focus back when a dialog closes: the first of
 * `candidates` still on the page. The caller lists the control that opened
 * the dialog, then the button of the menu it was chosen from, since choosing
 * a menu item closes its menu.
 */
export function returnTarget<T extends { readonly isConnected: boolean }>(candidates: readonly (T | null)[]): T | null {
  return candidates.find((c): c is T => c !== null && c.isConnected) ?? null;
}

/**
 * Where a key moves the focus among a menu's `count` enabled items from the
 * one at `index` (-1: none of them has it): Down and Up step round the ends,
 * Home and End go to them. Null for any other key, or a menu without items.
 */
export function menuStep(key: string, index: number, count: number): number | null {
  if (count === 0) return null;
  switch (key) {
    case 'ArrowDown':
      return index < 0 ? 0 : (index + 1) % count;
    case 'ArrowUp':
      return index < 0 ? count - 1 : (index - 1 + count) % count;
    case 'Home':
      return 0;
    case 'End':
      return count - 1;
    default:
      return null;
  }
}
