import { useId, useRef } from 'react';
import type { ReactNode } from 'react';
import { Icon } from './Icon';
import { SCROLLS_WITH_ITS_CONTROLS } from './scrollStops';
import { useModalFocus } from './useModalFocus';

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
