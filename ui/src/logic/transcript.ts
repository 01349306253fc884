import type { ReviewPacketSummaryDto, WorkerRunDto } from '../api';

export type ToolKind = 'workflow' | 'read' | 'edit' | 'search' | 'web' | 'task' | 'bash' | 'generic';

export type Block =
  | { kind: 'markdown'; text: string }
  | { kind: 'thinking'; text: string; preview: string }
  | {
      kind: 'tool';
      tool: ToolKind;
      error: boolean;
      title: string;
      file: string | null;
      command: string | null;
      output: string;
      additions: number | null;
      deletions: number | null;
    }
  | { kind: 'diff'; file: string; added: number; removed: number; lines: { sign: '+' | '-' | ' '; text: string }[] };

export interface ChangeChip {
  title: string;
  count: number;
}

export interface Turn {
  role: 'user' | 'assistant';
  runId: string;
  blocks: Block[];
  elapsed: string | null;
  chips: ChangeChip[];
}

const KIND_WORDS: [ToolKind, string[]][] = [
  ['workflow', ['workflow']],
  ['read', ['read', 'cat', 'view']],
  ['edit', ['edit', 'write', 'patch', 'apply']],
  ['search', ['search', 'grep', 'glob', 'find']],
  ['web', ['web', 'fetch', 'http']],
  ['task', ['task', 'agent']],
  ['bash', ['bash', 'shell', 'exec', 'command']],
];

/** The first kind one of whose words the name contains. */
export function toolKind(name: string): ToolKind {
  const lower = name.toLowerCase();
  for (const [kind, words] of KIND_WORDS) if (words.some((w) => lower.includes(w))) return kind;
  return 'generic';
}

const DISPLAY: Record<ToolKind, string> = {
  bash: 'Bash',
  workflow: 'Workflow',
  read: 'Read',
  edit: 'Edit',
  search: 'Search',
  web: 'Web',
  task: 'Task',
  generic: 'Tool',
};

export function toolDisplayName(block: Extract<Block, { kind: 'tool' }>): string {
  return block.error ? 'Error' : DISPLAY[block.tool];
}

function looksLikePath(text: string): boolean {
  return text.includes('/') || /^[^\s.][^\s]*\.[A-Za-z0-9]{1,8}$/.test(text);
}

function tool(partial: Partial<Extract<Block, { kind: 'tool' }>> & { tool: ToolKind; title: string }): Block {
  return { kind: 'tool', error: false, file: null, command: null, output: '', additions: null, deletions: null, ...partial };
}

/** The elapsed time of a turn: "2m, 5s" from a minute on, else "4.2s". */
export function formatElapsed(durationMs: number): string {
  const seconds = Math.max(0, durationMs) / 1000;
  if (seconds >= 60) {
    const whole = Math.floor(seconds);
    return `${Math.floor(whole / 60)}m, ${whole % 60}s`;
  }
  return `${seconds.toFixed(1)}s`;
}

/** "+"/"-" counts: in full below 1000, then thousands with one decimal (1.5k), none when whole or from 10,000 on. */
export function formatChangeCount(count: number): string {
  if (count < 1000) return String(count);
  const thousands = count / 1000;
  if (count >= 10_000) return `${Math.round(thousands)}k`;
  const rounded = Math.round(thousands * 10) / 10;
  return Number.isInteger(rounded) ? `${rounded}k` : `${rounded.toFixed(1)}k`;
}

function assistantBlocks(run: WorkerRunDto): Block[] {
  const blocks: Block[] = [];
  for (const event of run.events) {
    const kind = event.kind.toLowerCase();
    const detail = event.detail;
    if (kind === 'token' || kind.includes('text') || kind.includes('message')) {
      // Each of the agent's messages is a block of its own: one that ends
      // without a line break never runs into the next.
      if (detail.trim() !== '') blocks.push({ kind: 'markdown', text: detail });
      continue;
    }
    if (kind === 'completed' || kind === 'started' || kind === 'tokencount') continue;
    if (kind.includes('think') || kind.includes('reason')) {
      blocks.push({ kind: 'thinking', text: detail, preview: detail.slice(0, 96) });
    } else if (kind.includes('fail') || kind.includes('error')) {
      blocks.push(tool({ tool: 'generic', error: true, title: event.kind, command: detail, output: '' }));
    } else if (kind === 'linesdropped' || kind === 'eventsleftout') {
      blocks.push({ kind: 'markdown', text: `_${detail}_` });
    } else if (kind.includes('approval') || kind.includes('waiting')) {
      blocks.push({ kind: 'markdown', text: `_Waiting for approval — ${detail}_` });
    } else if (kind.includes('artifact')) {
      const segments = detail.split('/').filter((s) => s !== '');
      blocks.push(tool({ tool: 'edit', title: 'Wrote', file: segments[segments.length - 1] ?? detail, output: '' }));
    } else {
      const at = detail.indexOf(': ');
      const name = at < 0 ? detail : detail.slice(0, at);
      const summary = at < 0 ? '' : detail.slice(at + 2);
      const kindOf = toolKind(name.trim() === '' ? event.kind : name);
      const asFile = (kindOf === 'read' || kindOf === 'edit') && looksLikePath(summary);
      blocks.push(
        tool({
          tool: kindOf,
          title: name,
          file: asFile ? summary : null,
          command: asFile ? null : summary,
          output: detail,
        }),
      );
    }
  }
  const closing = (run.closeout?.resultText || run.closeout?.summary || '').trim();
  const lastMarkdown = [...blocks].reverse().find((b) => b.kind === 'markdown');
  if (closing !== '' && !(lastMarkdown && lastMarkdown.kind === 'markdown' && lastMarkdown.text === closing)) {
    blocks.push({ kind: 'markdown', text: closing });
  }
  if (blocks.length === 0) {
    blocks.push({
      kind: 'markdown',
      text: run.active
        ? 'Working in this workspace. Changes appear in the inspector.'
        : 'Open a session tab or start a run to continue this workspace.',
    });
  }
  return blocks;
}

/** The kinds of the notes the program puts among a run's events: they tell of events left out, and are none of the run's own. */
const NOTE_KINDS = new Set(['eventsLeftOut', 'linesDropped']);

/**
 * How many events a run had, and how many of them the page was given. The
 * program keeps a long run's first and latest events; the numbers of the
 * events on either side of its note of those left out say how many they were.
 */
export function runEventCounts(run: WorkerRunDto): { total: number; shown: number } {
  let shown = 0;
  let leftOut = 0;
  run.events.forEach((event, i) => {
    if (!NOTE_KINDS.has(event.kind)) {
      shown += 1;
      return;
    }
    const next = run.events[i + 1];
    if (event.kind === 'eventsLeftOut' && next !== undefined) leftOut += Math.max(0, next.sequence - event.sequence);
  });
  return { total: shown + leftOut, shown };
}

/** How long a text a transcript shows before it folds the rest away: a screen or so of prose. */
export const FOLD_CHARS = 1500;
export const FOLD_LINES = 20;

/**
 * A long text's first part, ended at a line's end where one falls in its
 * second half, and how many characters the rest holds; null for a text short
 * enough to show whole. A run's event may hold tens of kilobytes, which a
 * transcript shows folded until asked for the rest.
 */
export function foldText(text: string, maxChars = FOLD_CHARS, maxLines = FOLD_LINES): { shown: string; hidden: number } | null {
  let end = Math.min(text.length, maxChars);
  let breaks = 0;
  for (let at = text.indexOf('\n'); at !== -1 && at < end; at = text.indexOf('\n', at + 1)) {
    breaks += 1;
    if (breaks >= maxLines) end = at;
  }
  if (end >= text.length) return null;
  const lineEnd = text.lastIndexOf('\n', end);
  if (lineEnd > end / 2) end = lineEnd;
  return { shown: text.slice(0, end).trimEnd(), hidden: text.length - end };
}

/** The two turns of a run: its title as the user's words, its events as the answer. */
export function runTurns(run: WorkerRunDto, packets: readonly ReviewPacketSummaryDto[]): Turn[] {
  const packet = packets.find((p) => p.packetId === run.closeout?.reviewPacketId);
  return [
    { role: 'user', runId: run.runId, blocks: [{ kind: 'markdown', text: run.title }], elapsed: null, chips: [] },
    {
      role: 'assistant',
      runId: run.runId,
      blocks: assistantBlocks(run),
      elapsed: run.closeout ? formatElapsed(run.closeout.durationMs) : null,
      chips: packet ? packet.groupedChanges.map((g) => ({ title: g.title, count: g.changeCount })) : [],
    },
  ];
}

/** A turn as plain text for the clipboard, its parts divided by blank lines. */
export function turnText(turn: Turn): string {
  return turn.blocks
    .map((b) => {
      switch (b.kind) {
        case 'markdown':
        case 'thinking':
          return b.text;
        case 'tool': {
          const command = b.command ?? b.file ?? b.title;
          return b.output !== '' ? `$ ${command}\n${b.output}` : command;
        }
        case 'diff':
          return b.lines.map((l) => `${l.sign}${l.text}`).join('\n');
      }
    })
    .join('\n\n');
}

/** The footer's chips: the first five, and the rest folded into one "+N more". */
export function footerChips(chips: readonly ChangeChip[]): { shown: ChangeChip[]; more: { count: number; sum: number } | null } {
  const shown = chips.slice(0, 5);
  const rest = chips.slice(5);
  return {
    shown,
    more: rest.length === 0 ? null : { count: rest.length, sum: rest.reduce((s, c) => s + c.count, 0) },
  };
}
