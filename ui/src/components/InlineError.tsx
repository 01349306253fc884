import { useEffect, useRef } from 'react';

/**
 * An error said beside the control whose action failed. It is brought into
 * its pane's view as it appears, so a refusal below the fold is not missed.
 */
export function InlineError({ text, className = 'error' }: { text: string; className?: string }) {
  const line = useRef<HTMLParagraphElement>(null);
  useEffect(() => {
    line.current?.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  }, [text]);
  return (
    <p className={className} role="alert" ref={line}>
      {text}
    </p>
  );
}
