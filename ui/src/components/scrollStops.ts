import { useEffect, useRef } from 'react';
import type { RefObject } from 'react';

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
