import type { ReactNode } from 'react';

export function Pill({ children, tone, id }: { children: ReactNode; tone?: string; id?: string }) {
  return (
    <span className={`pill${tone ? ` pill-${tone}` : ''}`} id={id}>
      {children}
    </span>
  );
}
