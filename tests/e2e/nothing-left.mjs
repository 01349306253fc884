// Run last by run.mjs: after every other file of the run, no program that
// the suite started is still running. Those found are named, then ended, so
// that a failed run leaves nothing behind either.
import assert from 'node:assert/strict';
import { it } from 'node:test';
import { PATIENCE_MS } from './patience.mjs';
import { RUN_MARK, endProcessesWith, statOf, untilNoneWith } from './processes.mjs';

const mark = process.env[RUN_MARK];

/** This process and those it was started by: the runner's, which carry the mark too. */
async function lineage(pid) {
  const line = [];
  for (let p = pid; p > 1; p = (await statOf(p))?.ppid ?? 0) line.push(p);
  return line;
}

it('leaves no program of the browser suite running', { skip: mark === undefined ? `${RUN_MARK} is not set: run the suite with tests/e2e/run.mjs` : false }, async () => {
  const except = await lineage(process.pid);
  // A program whose stop was awaited has ended; the patience is room for one still on its way out.
  const left = await untilNoneWith(RUN_MARK, mark, { withinMs: PATIENCE_MS, except });
  if (left.length > 0) await endProcessesWith(RUN_MARK, mark, { except });
  assert.deepEqual(
    left.map((p) => `${p.pid}: ${p.command}`),
    [],
    'programs the suite started are still running',
  );
});
