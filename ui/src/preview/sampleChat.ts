import type { Turn } from '../logic/transcript';

/** The illustrative session the chat shows in preview: one exchange using every kind of block. */
export const sampleTurns: Turn[] = [
  {
    role: 'user',
    runId: 'run-sample-preview',
    blocks: [{ kind: 'markdown', text: 'Summarise the intake notes and tidy the client letter.' }],
    elapsed: null,
    chips: [],
  },
  {
    role: 'assistant',
    runId: 'run-sample-preview',
    blocks: [
      {
        kind: 'thinking',
        text: 'The intake notes list three deadlines; the letter should quote them in date order and cite the source file.',
        preview: 'The intake notes list three deadlines; the letter should quote them in date order and cite the',
      },
      {
        kind: 'tool',
        tool: 'read',
        error: false,
        title: 'Read',
        file: 'notes/intake.md',
        command: null,
        output: 'Read: notes/intake.md',
        additions: null,
        deletions: null,
      },
      {
        kind: 'tool',
        tool: 'search',
        error: false,
        title: 'Grep',
        file: null,
        command: 'deadline',
        output: 'notes/intake.md:4: deadline 14 March\nnotes/intake.md:9: deadline 2 April',
        additions: null,
        deletions: null,
      },
      {
        kind: 'diff',
        file: 'letters/client.md',
        added: 2,
        removed: 1,
        lines: [
          { sign: ' ', text: 'Dear client,' },
          { sign: '-', text: 'The deadlines are listed below.' },
          { sign: '+', text: 'The deadlines, in order, are 14 March and 2 April.' },
          { sign: '+', text: 'Both come from the intake notes.' },
        ],
      },
      {
        kind: 'markdown',
        text: '## Summary\n\n- Three deadlines found in `notes/intake.md`\n- The letter now lists them **in date order**\n\n1. Review the letter\n2. Apply the packet',
      },
    ],
    elapsed: '12.4s',
    chips: [
      { title: 'Client letter', count: 2 },
      { title: 'Intake summary', count: 1 },
    ],
  },
];
