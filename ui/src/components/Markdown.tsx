import type { ReactNode } from 'react';
import { parseMarkdown } from '../logic/markdown';
import type { Inline } from '../logic/markdown';
import { ScrollingPre } from './ScrollingPre';

function InlineNodes({ nodes, onOpen }: { nodes: Inline[]; onOpen: (href: string) => void }): ReactNode {
  return nodes.map((n, i) => {
    switch (n.type) {
      case 'text':
        return <span key={i}>{n.text}</span>;
      case 'code':
        return <code key={i}>{n.text}</code>;
      case 'bold':
        return (
          <strong key={i}>
            <InlineNodes nodes={n.children} onOpen={onOpen} />
          </strong>
        );
      case 'em':
        return (
          <em key={i}>
            <InlineNodes nodes={n.children} onOpen={onOpen} />
          </em>
        );
      case 'link': {
        const href = n.href;
        if (href === null) return <span key={i}>{n.text}</span>;
        return (
          <a
            key={i}
            href={href}
            onClick={(e) => {
              // Live links leave the page; the page itself never navigates.
              e.preventDefault();
              onOpen(href);
            }}
          >
            {n.text}
          </a>
        );
      }
    }
  });
}

/** A code block's first line, cut short: what tells one block from the next in its name. */
function firstLine(text: string): string {
  const line = text.trim().split('\n')[0] ?? '';
  return line.length > 40 ? `${line.slice(0, 40)}…` : line;
}

/** Chat prose as elements: the text is never read as markup. */
export function Markdown({ text, onCopy, onOpen }: { text: string; onCopy: (text: string) => void; onOpen: (href: string) => void }) {
  return (
    <div className="markdown">
      {parseMarkdown(text).map((b, i) => {
        switch (b.type) {
          case 'code':
            return (
              <div key={i} className="code-block">
                <div className="code-head">
                  <span className="muted">{b.lang}</span>
                  <button type="button" className="link" aria-label={`Copy code: ${firstLine(b.text)}`} onClick={() => onCopy(b.text)}>
                    Copy code
                  </button>
                </div>
                <ScrollingPre label={`Code${b.lang === '' ? '' : ` in ${b.lang}`}: ${firstLine(b.text)}`}>
                  <code>{b.text}</code>
                </ScrollingPre>
              </div>
            );
          case 'heading': {
            const Tag = (['h3', 'h4', 'h5'] as const)[b.level - 1] ?? 'h5';
            return (
              <Tag key={i}>
                <InlineNodes nodes={b.children} onOpen={onOpen} />
              </Tag>
            );
          }
          case 'list': {
            const items = b.items.map((item, j) => (
              <li key={j}>
                <InlineNodes nodes={item} onOpen={onOpen} />
              </li>
            ));
            return b.ordered ? <ol key={i}>{items}</ol> : <ul key={i}>{items}</ul>;
          }
          case 'paragraph':
            return (
              <p key={i}>
                <InlineNodes nodes={b.children} onOpen={onOpen} />
              </p>
            );
        }
      })}
    </div>
  );
}
