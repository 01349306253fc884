import type { ReactNode } from 'react';

/** One settings row: its title and detail at the left, its controls at the right. */
export function Row({ title, detail, children }: { title: string; detail?: string; children?: ReactNode }) {
  return (
    <div className="settings-row">
      <div>
        <strong>{title}</strong>
        {detail && <p className="muted">{detail}</p>}
      </div>
      <div className="row">{children}</div>
    </div>
  );
}

export function Switch({ label, checked, onChange, readOnly }: { label: string; checked: boolean; onChange?: (on: boolean) => void; readOnly?: boolean }) {
  return (
    <input
      type="checkbox"
      role="switch"
      aria-label={label}
      checked={checked}
      disabled={readOnly}
      readOnly={readOnly}
      onChange={(e) => onChange?.(e.target.checked)}
    />
  );
}

/** A read-only table of labelled values. */
export function Facts({ rows }: { rows: readonly (readonly [string, string])[] }) {
  return (
    <dl className="facts">
      {rows.map(([k, v]) => (
        <div key={k} className="fact">
          <dt>{k}</dt>
          <dd>{v}</dd>
        </div>
      ))}
    </dl>
  );
}
