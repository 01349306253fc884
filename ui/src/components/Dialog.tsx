import { useId, useRef } from 'react';
import type { ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { Icon } from './Icon';
import { SCROLLS_WITH_ITS_CONTROLS } from './scrollStops';
import { useModalFocus } from './useModalFocus';

/**
 * A modal: closes on its "✕", on Escape and on a press on the backdrop, and
 * holds the focus while open. Every modal of the page is drawn by this frame.
 */
export function Dialog({
  title,
  eyebrow,
  subtitle,
  onClose,
  closeLabel = 'Close',
  children,
  footer,
  onKeyDown,
  returnFocus,
  describedBy,
  className,
  boxData,
  aboveFrame = false,
}: {
  title: string;
  /**
   * A line above the title that says what kind of modal this is; where it
   * is given it names the modal, and the title says what it shows.
   */
  eyebrow?: string;
  subtitle?: string;
  onClose: () => void;
  closeLabel?: string;
  children: ReactNode;
  footer?: ReactNode;
  onKeyDown?: (e: React.KeyboardEvent) => boolean;
  returnFocus?: () => HTMLElement | null;
  /**
   * The id of the text that says what the dialog is about, read after its
   * title as a sentence of its own; the subtitle where none is given, and
   * nothing where it is null.
   */
  describedBy?: string | null;
  className?: string;
  /** Data attributes of the modal's box ("data-" left out). */
  boxData?: Record<string, string>;
  /** Drawn at the end of the document, for a modal opened from deep in a view: outside the part of the page it makes inert. */
  aboveFrame?: boolean;
}) {
  const box = useRef<HTMLDivElement>(null);
  const onTab = useModalFocus(box, onClose, returnFocus);
  const titleId = useId();
  const eyebrowId = useId();
  const subtitleId = useId();
  const description = describedBy === undefined ? (subtitle ? subtitleId : undefined) : (describedBy ?? undefined);
  const data = Object.fromEntries(Object.entries(boxData ?? {}).map(([k, v]) => [`data-${k}`, v]));
  const modal = (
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
        className={className === undefined ? 'dialog' : `dialog ${className}`}
        role="dialog"
        aria-labelledby={eyebrow === undefined ? titleId : eyebrowId}
        aria-describedby={description}
        ref={box}
        tabIndex={-1}
        {...data}
      >
        {/* A header or footer outside the page's main part is a landmark of the whole page (banner,
            contentinfo), which a screen reader says bare on its way into the dialog: plain boxes here. */}
        <div className="dialog-head">
          <div>
            {eyebrow !== undefined && (
              <p className="eyebrow" id={eyebrowId}>
                {eyebrow}
              </p>
            )}
            <h2 id={titleId}>{title}</h2>
            {subtitle && (
              <p className="muted" id={subtitleId}>
                {subtitle}
              </p>
            )}
          </div>
          <button type="button" className="icon" aria-label={closeLabel} onClick={onClose}>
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
  return aboveFrame ? createPortal(modal, document.body) : modal;
}
