import type { WorkerRunDto } from '../api';
import { runStateText } from './sessions';

// The Developer Mode terminal only shows text: nothing typed is ever run.

export const PROMPT_HOST = 'you@tavrins';
export const prompt = (workspaceName: string) => `${PROMPT_HOST} ${workspaceName} % `;

export function setupText(workspaceName: string, runs: readonly WorkerRunDto[]): string {
  return [
    `preparing workspace ${workspaceName}`,
    'restoring saved state … done',
    'starting sandbox runtime … done',
    ...runs.filter((r) => r.liveRuntime).map((r) => `runtime attached for ${r.title}`),
    'setup complete',
  ].join('\r\n');
}

export function runText(runs: readonly WorkerRunDto[]): string {
  if (runs.length === 0) return 'no sessions running';
  return runs
    .flatMap((r) => [
      `▸ ${r.title} — ${runStateText(r.state)}`,
      ...r.events.map((e) => `  [${e.sequence}] ${e.kind}: ${e.detail}`),
      ...(r.closeout ? [`  closeout: ${r.closeout.summary}`] : []),
    ])
    .join('\r\n');
}

export interface LineState {
  history: string[];
  line: string;
}

/** Feeds typed characters to the line editor: printables echo, DEL removes, CR starts a new prompt. */
export function feed(state: LineState, data: string): LineState {
  let { history, line } = state;
  for (const ch of data) {
    if (ch === '\r') {
      history = [...history, line];
      line = '';
    } else if (ch === '\x7f') {
      line = [...line].slice(0, -1).join('');
    } else if (ch >= ' ') {
      line += ch;
    }
  }
  return { history, line };
}
