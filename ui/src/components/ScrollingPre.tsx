import type { ReactNode } from 'react';
import { useScrollStop } from './scrollStops';

/** A preformatted text whose long lines scroll sideways, by the keyboard too; `label` names it while it scrolls. */
export function ScrollingPre({ className, label, children }: { className?: string; label: string; children: ReactNode }) {
  const box = useScrollStop<HTMLPreElement>(label);
  return (
    <pre className={className} ref={box}>
      {children}
    </pre>
  );
}
