import { useCallback, useEffect, useRef } from 'react';
import type { KeyboardEvent as ReactKeyboardEvent, RefObject } from 'react';
import { menuStep } from '../logic/focus';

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
