// What a modal and a drawer hand the focus to: the controls that take it, the
// fields that take it first, and whether one is on the screen at all.

export const CONTROLS =
  'a[href], button:not(:disabled), input:not(:disabled), select:not(:disabled), textarea:not(:disabled), [tabindex]:not([tabindex="-1"])';
export const FIELDS = 'input:not(:disabled), select:not(:disabled), textarea:not(:disabled)';

export function shown(el: HTMLElement): boolean {
  const box = el.getBoundingClientRect();
  return box.width > 0 && box.height > 0 && getComputedStyle(el).visibility !== 'hidden';
}
