import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import type { ReviewPacketSummaryDto, WorkerRunDto } from '../api';
import { counted } from '../logic/counts';
import type { Block, Turn } from '../logic/transcript';
import { foldText, footerChips, formatChangeCount, runTurns, toolDisplayName, turnText } from '../logic/transcript';
import { usePage, usePageState, useSelectedWorkspace } from '../page/context';
import { ScrollingPre } from './ScrollingPre';
import { SCROLLS_WITH_ITS_CONTROLS } from './scrollStops';
import { Markdown } from './Markdown';
import { sampleTurns } from '../preview/sampleChat';

export function openOutside(href: string): void {
  window.open(href, '_blank', 'noopener,noreferrer');
}

function ThinkingRow({ block, expanded }: { block: Extract<Block, { kind: 'thinking' }>; expanded: boolean }) {
  const [open, setOpen] = useState(expanded);
  return (
    <div className="chat-row thinking">
      <button type="button" className="link" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        Thinking
      </button>
      <p className="muted">{open ? block.text : block.preview}</p>
    </div>
  );
}

/** How much of a chip or a pill a row shows: its whole text is in the row's output, or a click away. */
const CHIP_CHARS = 160;

/** A text in a chip or a pill, cut short when long, with a way to see it whole. */
function ShortText({ text, className, what }: { text: string; className: string; what: string }) {
  const [whole, setWhole] = useState(false);
  if (text.length <= CHIP_CHARS) return <span className={className}>{text}</span>;
  return (
    <>
      <span className={className}>{whole ? text : `${text.slice(0, CHIP_CHARS)}…`}</span>
      <button type="button" className="link" aria-expanded={whole} aria-label={`${whole ? 'Shorten' : 'Show all of'} ${what}`} onClick={() => setWhole((w) => !w)}>
        {whole ? 'Shorten' : 'Show all'}
      </button>
    </>
  );
}

/** Prose that folds away what lies past a screen or so, with a way to see the rest of it. */
function FoldedMarkdown({ text }: { text: string }) {
  const { frame } = usePage();
  const [open, setOpen] = useState(false);
  const fold = foldText(text);
  if (fold === null) return <Markdown text={text} onCopy={frame.copyText} onOpen={openOutside} />;
  return (
    <div className="folded" data-testid="folded-text">
      <Markdown text={open ? text : fold.shown} onCopy={frame.copyText} onOpen={openOutside} />
      <button type="button" className="link" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        {open ? 'Show less' : `Show ${counted(fold.hidden, 'more character')}`}
      </button>
    </div>
  );
}

function ToolRow({ block, expanded }: { block: Extract<Block, { kind: 'tool' }>; expanded: boolean }) {
  const { frame } = usePage();
  const [open, setOpen] = useState(expanded);
  // A turn holds several tool rows; each row's buttons carry what the row ran.
  const what = [block.title, block.file ?? block.command]
    .filter((part): part is string => part !== null && part !== '')
    .map((part) => (part.length > CHIP_CHARS ? `${part.slice(0, CHIP_CHARS)}…` : part))
    .join(' ');
  return (
    <div className={`chat-row tool tool-${block.error ? 'error' : block.tool}`}>
      <div className="row">
        <strong>{toolDisplayName(block)}</strong>
        <span>{block.title}</span>
        {block.file !== null && <ShortText text={block.file} className="chip mono" what={`the file of ${block.title}`} />}
        {block.command !== null && block.command !== '' && (
          <ShortText text={block.command} className="pill mono" what={`the command of ${block.title}`} />
        )}
        {block.tool === 'edit' && block.additions !== null && <span className="add">{`+${block.additions}`}</span>}
        {block.tool === 'edit' && block.deletions !== null && <span className="del">{`-${block.deletions}`}</span>}
        {block.output !== '' && (
          <button type="button" className="link" aria-label={`${open ? 'Hide output' : 'Show output'} of ${what}`} aria-expanded={open} onClick={() => setOpen((o) => !o)}>
            {open ? 'Hide output' : 'Show output'}
          </button>
        )}
      </div>
      {open && block.output !== '' && (
        <div className="tool-output">
          <ScrollingPre label={`Output of ${what}`}>{block.output}</ScrollingPre>
          <button type="button" className="link" aria-label={`Copy output of ${what}`} onClick={() => frame.copyText(block.output)}>
            Copy output
          </button>
        </div>
      )}
    </div>
  );
}

function DiffBlock({ block }: { block: Extract<Block, { kind: 'diff' }> }) {
  return (
    <div className="chat-row diff">
      <div className="row">
        <span className="mono">{block.file}</span>
        <span className="add">{`+${block.added}`}</span>
        <span className="del">{`-${block.removed}`}</span>
      </div>
      <ScrollingPre label={`Diff of ${block.file}`}>
        {block.lines.map((l, i) => (
          <div key={i} className={l.sign === '+' ? 'add' : l.sign === '-' ? 'del' : ''}>{`${l.sign}${l.text}`}</div>
        ))}
      </ScrollingPre>
    </div>
  );
}

function BlockView({ block }: { block: Block }) {
  const state = usePageState('chatSettings');
  const expanded = state.chatSettings.dontCollapseToolCalls;
  switch (block.kind) {
    case 'markdown':
      return <FoldedMarkdown text={block.text} />;
    case 'thinking':
      return <ThinkingRow key={String(expanded)} block={block} expanded={expanded} />;
    case 'tool':
      return <ToolRow key={String(expanded)} block={block} expanded={expanded} />;
    case 'diff':
      return <DiffBlock block={block} />;
  }
}

function TurnView({ turn, generating }: { turn: Turn; generating: boolean }) {
  const { frame } = usePage();
  if (turn.role === 'user') {
    return (
      <div className="turn user" data-testid="user-turn">
        <p>{turn.blocks[0]?.kind === 'markdown' ? turn.blocks[0].text : ''}</p>
      </div>
    );
  }
  const { shown, more } = footerChips(turn.chips);
  return (
    <div className="turn assistant" data-testid="assistant-turn">
      {turn.blocks.map((b, i) => (
        <BlockView key={i} block={b} />
      ))}
      {generating && (
<span className="cursor" role="img" aria-label="Generating" />
      )}
      <footer className="turn-foot row muted">
        {turn.elapsed !== null && <span>{turn.elapsed}</span>}
        {shown.map((c, i) => (
          <span key={i} className="chip">
            {c.title} <span className="add">{`+${formatChangeCount(c.count)}`}</span>
          </span>
        ))}
        {more && <span className="chip">{`+${more.count} more`} <span className="add">{`+${formatChangeCount(more.sum)}`}</span></span>}
        <button type="button" className="link" onClick={() => frame.copyText(turnText(turn))}>
          Copy message
        </button>
      </footer>
    </div>
  );
}

/** How near its end (in pixels) the transcript counts as read to the end. */
const AT_END = 80;

/** Whether the transcript is scrolled to its end, and that end is in the view of the pane around it. */
function seesEnd(transcript: HTMLElement): boolean {
  const own = transcript.scrollHeight - transcript.clientHeight - transcript.scrollTop <= AT_END;
  const pane = transcript.closest('.centre');
  return own && (pane === null || transcript.getBoundingClientRect().bottom <= pane.getBoundingClientRect().bottom + AT_END);
}

export function Chat({ runs, packets, session }: { runs: WorkerRunDto[]; packets: ReviewPacketSummaryDto[]; session: string | null }) {
  const state = usePageState('runtime');
  const selectedWorkspace = useSelectedWorkspace();
  const scroller = useRef<HTMLDivElement>(null);
  const [fraction, setFraction] = useState(1);
  const [awayFromEnd, setAwayFromEnd] = useState(false);
  // Whether the user was at the end before the last change: only then does new text pull the view along.
  const atEnd = useRef(true);
  const preview = state.runtime === 'preview';
  const turns = preview ? sampleTurns : runs.flatMap((r) => runTurns(r, packets));
  const generating = !preview && runs.some((r) => r.active);
  const practice = !preview && runs.some((r) => !r.liveRuntime);
  const bars = Math.min(8, Math.max(2, turns.length));
  const marked = Math.round(fraction * (bars - 1));

  const onScroll = () => {
    const el = scroller.current;
    if (!el) return;
    const room = el.scrollHeight - el.clientHeight;
    setFraction(room <= 0 ? 1 : el.scrollTop / room);
    setAwayFromEnd(room - el.scrollTop > AT_END);
    atEnd.current = seesEnd(el);
  };
  useEffect(onScroll, [turns.length]);
  // Whether the pane around the transcript scrolls too: the user is at the end
  // only while the transcript's end is also in that pane's view.
  useEffect(() => {
    const pane = scroller.current?.closest('.centre');
    if (!pane) return;
    const onPaneScroll = () => {
      if (scroller.current) atEnd.current = seesEnd(scroller.current);
    };
    pane.addEventListener('scroll', onPaneScroll);
    return () => pane.removeEventListener('scroll', onPaneScroll);
  });
  const showEnd = () => {
    const el = scroller.current;
    if (el === null) return;
    el.scrollTop = el.scrollHeight;
    el.lastElementChild?.scrollIntoView({ block: 'end', inline: 'nearest' });
    atEnd.current = true;
  };
  // An opened session shows its newest turn, bringing the transcript's end into the centre's view too.
  useLayoutEffect(showEnd, [session, preview]);
  // A turn that arrives, or grows, while the user is at the end stays in view; one who scrolled up is left there.
  const lastTurn = turns[turns.length - 1];
  const grown = `${turns.length}:${lastTurn?.blocks.length ?? 0}:${String(generating)}`;
  useLayoutEffect(() => {
    if (atEnd.current) showEnd();
  }, [grown]);
  const scrollTo = (f: number) => {
    const el = scroller.current;
    if (el) el.scrollTo({ top: f * (el.scrollHeight - el.clientHeight), behavior: 'smooth' });
  };

  if (!preview && turns.length === 0) {
    return (
      <div className="chat-blank" data-testid="chat">
        <h3>Create a chat</h3>
        <p className="muted">{`Start a chat about ${selectedWorkspace?.displayName ?? ''} in the composer below. Your agent works here and your files stay on this device.`}</p>
      </div>
    );
  }
  return (
    <div className="chat" data-testid="chat">
      {preview && (
        <p className="note">
          Preview — a sample session showing the chat UI. No model is connected yet, so the messages, timings, and file changes below are illustrative.
        </p>
      )}
      {practice && (
        <p className="note" data-testid="practice-note">
          Practice replies — this chat ran on the offline harness, so the answers are canned. Turn on the live runtime in Settings → Harnesses to talk to Claude.
        </p>
      )}
      <div className="chat-body">
        <div className="transcript" ref={scroller} onScroll={onScroll} {...SCROLLS_WITH_ITS_CONTROLS}>
          {turns.map((t, i) => (
            <TurnView key={`${t.runId}-${t.role}-${i}`} turn={t} generating={generating && i === turns.length - 1} />
          ))}
        </div>
        <div className="minimap" aria-hidden="true">
          {Array.from({ length: bars }, (_, i) => (
            <button key={i} type="button" tabIndex={-1} className={i === marked ? 'bar marked' : 'bar'} onClick={() => scrollTo(i / (bars - 1))} />
          ))}
        </div>
      </div>
      {awayFromEnd && (
        <button type="button" className="next-unread" onClick={() => scrollTo(1)}>
          Next unread ›
        </button>
      )}
    </div>
  );
}
