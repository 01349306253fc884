import type { ReactNode } from 'react';

/**
 * One settings row: its title and detail at the left, its controls at the
 * right. A row whose one control is a switch is that switch's label
 * (`labels`), so that a press anywhere on the row, its title too, toggles
 * it: a pointer need not find the box.
 */
export function Row({ title, detail, labels = false, children }: { title: string; detail?: string; labels?: boolean; children?: ReactNode }) {
  const Tag = labels ? 'label' : 'div';
  return (
    <Tag className={labels ? 'settings-row labels' : 'settings-row'}>
      <div>
        <strong>{title}</strong>
        {detail && <p className="muted">{detail}</p>}
      </div>
      <div className="row">{children}</div>
    </Tag>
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
